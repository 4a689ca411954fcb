// The four storage folders, their file "paths.stp" in the storage root, and
// the storage paths dialog. Path texts are Latin-1, as in the file.
#pragma once

#include <cstddef>
#include <string>

constexpr int FILE_PATH_SIZE = 260;  // each path text with its terminator

// The separator of every path this program builds.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// Raw image of "paths.stp".
struct StoragePaths {
  char backup_path[FILE_PATH_SIZE];
  char config_path[FILE_PATH_SIZE];
  char measval_path[FILE_PATH_SIZE];
  char datalogger_path[FILE_PATH_SIZE];
};
static_assert(sizeof(StoragePaths) == 1040);
static_assert(offsetof(StoragePaths, config_path) == 260);
static_assert(offsetof(StoragePaths, measval_path) == 520);
static_assert(offsetof(StoragePaths, datalogger_path) == 780);

extern StoragePaths st_file_paths;

// The machine's documents folder ("common documents" on Windows; the
// user's documents folder elsewhere) into `path` of FILE_PATH_SIZE bytes.
int CVIGetWindowsCommonDocumentsPath(char* path);

// Storage root of this run: the documents folder followed by
// "norvane" and "Tessaro 4817", unless replaced (--storage-root).
// An empty text restores the default.
void set_storage_root(const std::string& latin1_path);
std::string storage_root();
// The storage root, a separator and `name`.
std::string storage_file(const char* name);

void AssignDefaultFilePaths(StoragePaths* paths);
// A damaged "paths.stp" (too short or too long, a path without its
// terminator or not absolute) is moved aside as "paths.stp.beschädigt-" and
// the time (yyyyMMdd-HHmmss), said once in a popup, and replaced: by the
// defaults, or for a record of the right size by its sound paths and the
// defaults of the others. An empty file is taken as a missing one.
void LoadFilePathsFromFile(StoragePaths* paths);
// The record of a "paths.stp" image: false for one too short to be a record;
// otherwise every path terminated, a path that is not absolute replaced by its
// default; `damaged` true when anything was wrong (a longer image too).
bool file_paths_from_image(const char* data, std::size_t size, StoragePaths* paths, bool* damaged);
void SaveFilePathsToFile(StoragePaths* paths);
// Creates every missing folder along `path`; 1 when it names a folder
// afterwards, else 0 (no caller needs more).
int CreateDirFromPath(const char* path);
void CreateStorageDirectories(StoragePaths* paths);
StoragePaths* GetFilePaths();

// The storage paths dialog: shown modally; returns at once, its buttons
// finish it. `dirs_panel` holds it while it is open.
void set_file_paths();
extern int dirs_panel;
int CB_DIRS_PanelBtnOK(int panel, int control, int event, int eventData1, int eventData2);
int CB_DIRS_PanelBtnCancel(int panel, int control, int event, int eventData1, int eventData2);
int CB_SelectBackupFilePath(int panel, int control, int event, int eventData1, int eventData2);
int CB_SelectConfigFilePath(int panel, int control, int event, int eventData1, int eventData2);
int CB_SelectMeasValFilePath(int panel, int control, int event, int eventData1, int eventData2);
int CB_SelectDataLoggerFilePath(int panel, int control, int event, int eventData1,
                                int eventData2);
int CB_SelectBackUpFileDefPath(int panel, int control, int event, int eventData1, int eventData2);
int CB_SelectConfigFileDefPath(int panel, int control, int event, int eventData1, int eventData2);
int CB_SelectMeasValFileDefPath(int panel, int control, int event, int eventData1,
                                int eventData2);
int CB_SelectDataLoggerFileDefPath(int panel, int control, int event, int eventData1,
                                   int eventData2);
