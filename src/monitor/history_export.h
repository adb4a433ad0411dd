#pragma once
// CSV exports of the one-second sample history: the full one (21 quantities) and the short one
// (the seven main quantities), oldest to newest, the newest entry left out.
#include <filesystem>
#include <string>
#include <vector>

#include "polling/measurement.h"

namespace orb {

class Prompts;

// Header line, unit line and one line per filled history entry (UTF-8, without line ends).
std::vector<std::string> HistoryLinesFull(const SampleHistoryBuffer& history);
std::vector<std::string> HistoryLinesShort(const SampleHistoryBuffer& history);

// Write the lines in CP932 through a temporary file and a rename. Throw std::runtime_error with
// the file system's reason when the file cannot be written; an existing file is then unchanged.
void ExportHistoryFull(const SampleHistoryBuffer& history, const std::filesystem::path& fileName);
void ExportHistoryShort(const SampleHistoryBuffer& history, const std::filesystem::path& fileName);

// The two save commands and their one save dialog, which offers the name chosen last by either.
class HistoryExports {
 public:
  HistoryExports(const MeasurementStore& store, Prompts& prompts) : store_(store), prompts_(prompts) {}

  // Save dialog, then the export; a failure is shown in the error box.
  void SaveFullLog();
  void SavePlotData();

  const std::string& LastFileName() const { return lastFileName_; }
  // Where the save dialog starts until a name has been chosen (the data folder's Record/).
  std::filesystem::path DialogFolder;

 private:
  void Save(void (*exporter)(const SampleHistoryBuffer&, const std::filesystem::path&));

  const MeasurementStore& store_;
  Prompts& prompts_;
  std::string lastFileName_;
};

}  // namespace orb
