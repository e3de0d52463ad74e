#pragma once
// The import an editor state has running: the files of one drop, or a text from the import
// dialog, imported one after another; a file read a piece at a time, a library through its
// run, a few milliseconds at a time. Main thread only.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "quillframe/editor_state.h"
#include "quillframe/library.h"
#include "quillframe/text_file.h"

namespace quillframe::editor {

struct EditorState::ImportBatch {
  struct Item {
    std::optional<std::filesystem::path> file;  // read when its turn comes
    std::string text;                           // else the text itself
  };
  std::deque<Item> waiting;
  // The item at hand: its file's name (none for a dialog's text), the file while it is
  // read, and its library's run.
  std::optional<std::string> name;
  std::filesystem::path file;
  std::optional<::quillframe::presets::TextFileReader> reading;
  std::optional<::quillframe::library::ImportRun> run;
  std::size_t items = 0;
  std::size_t imported = 0;
  // The outcome as the status shows it for one item alone, and the first item's problem.
  std::string outcome;
  std::optional<std::string> problem;
  // The progress last shown.
  std::optional<std::string> progress;

  // Records the item at hand with its status text and, when it was not imported whole,
  // why ("“F”: <why>" once the file is named).
  void finish(std::string status, std::optional<std::string> why);
  // "Couldn't import “F”: <why>", or without a file "Couldn't import: <why>".
  void fail(const std::string& why);
};

}  // namespace quillframe::editor
