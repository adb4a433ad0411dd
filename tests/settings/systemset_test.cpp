// Placeholder: tests arrive with the settings windows.
