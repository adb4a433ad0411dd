// Placeholder: tests arrive in the next commit.
