// "paths.stp" through LoadFilePathsFromFile, then shown in the storage paths
// dialog. Every folder it names is made only inside the scratch folder (the
// fuzz programs refuse mkdir anywhere else).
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = fuzz::scratch_dir() + "/root";
  CreateDirFromPath(root.c_str());
  set_storage_root(root);
  fuzz::write_file(storage_file("paths.stp"), data, size);

  StoragePaths paths;
  std::memset(&paths, 0x5A, sizeof paths);
  LoadFilePathsFromFile(&paths);
  // Every user of a path reads it up to its terminator.
  for (const char* field : {paths.backup_path, paths.config_path, paths.measval_path,
                            paths.datalogger_path})
    if (!std::memchr(field, 0, FILE_PATH_SIZE)) std::abort();

  st_file_paths = paths;
  set_file_paths();
  if (dirs_panel > 0) CB_DIRS_PanelBtnCancel(dirs_panel, 0, ui::EVENT_COMMIT, 0, 0);
  return 0;
}
