// "paths.stp" through the program's reading of it; for a sample of the
// inputs also the file itself, its loader (which makes the folders, only
// inside the scratch folder: the fuzz programs refuse mkdir anywhere else)
// and the storage paths dialog.
#include <QDir>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FilePaths.h"
#include "FuzzSupport.h"
#include "Tes-4817.h"
#include "ui.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  register_app_callbacks();
  return 0;
}

namespace {

// Every user of a path reads it up to its terminator.
void check_terminated(const StoragePaths& paths) {
  for (const char* field : {paths.backup_path, paths.config_path, paths.measval_path, paths.datalogger_path})
    if (!std::memchr(field, 0, FILE_PATH_SIZE)) std::abort();
}

void load_and_show(const uint8_t* data, size_t size) {
  const std::string root = fuzz::scratch_dir() + "/root";
  CreateDirFromPath(root.c_str());
  set_storage_root(root);
  fuzz::write_file(storage_file("paths.stp"), data, size);
  StoragePaths paths;
  std::memset(&paths, 0x5A, sizeof paths);
  LoadFilePathsFromFile(&paths);
  check_terminated(paths);
  st_file_paths = paths;
  set_file_paths();
  if (dirs_panel > 0) CB_DIRS_PanelBtnCancel(dirs_panel, 0, ui::EVENT_COMMIT, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StoragePaths paths;
  std::memset(&paths, 0x5A, sizeof paths);
  bool damaged = false;
  if (file_paths_from_image(reinterpret_cast<const char*>(data), size, &paths, &damaged)) {
    check_terminated(paths);
    // What is kept is a folder the program can make without guessing where.
    for (const char* field : {paths.backup_path, paths.config_path, paths.measval_path, paths.datalogger_path})
      if (!QDir::isAbsolutePath(QString::fromLatin1(field))) std::abort();
  }
  if (fuzz::sampled(data, size)) load_and_show(data, size);
  return 0;
}
