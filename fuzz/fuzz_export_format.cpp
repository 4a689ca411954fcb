// "export.exp" and a format file of "format.for" through their loaders:
// the type table and the export format stay within their fields whatever
// the files hold (long lines, missing words, binary bytes, no "<ende>").
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataFolders.h"
#include "EXPORT.h"
#include "FuzzSupport.h"
#include "Session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string types = input.ConsumeRandomLengthString(4096);
  const std::string format = input.ConsumeRemainingBytesAsString();

  const std::string program = fuzz::scratch_dir() + "/program";
  const std::string folder = program + "/format.for";
  ::mkdir(program.c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  std::snprintf(curr_dir, sizeof curr_dir, "%s", program.c_str());
  // No operator's formats from the home folder: only the fuzzed files count.
  set_user_data_folder(QString::fromStdString(fuzz::scratch_dir() + "/user"));
  fuzz::write_file(folder + "/export.exp", reinterpret_cast<const uint8_t*>(types.data()), types.size());
  fuzz::write_file(folder + "/user.for", reinterpret_cast<const uint8_t*>(format.data()), format.size());

  if (get_export_types() == 1) {
    if (export_type_last < -1 || export_type_last >= EXPORT_TYPES_MAX) std::abort();
    for (int i = 0; i <= export_type_last; ++i)
      if (!std::memchr(export_type_name[i], 0, sizeof export_type_name[i]) ||
          !std::memchr(export_type_file[i], 0, sizeof export_type_file[i]))
        std::abort();
  }
  std::snprintf(ascii_exp.format_file, sizeof ascii_exp.format_file, "%s", "user.for");
  load_export_para();
  if (!std::memchr(ascii_exp.extension, 0, sizeof ascii_exp.extension) ||
      !std::memchr(ascii_exp.format_file, 0, sizeof ascii_exp.format_file))
    std::abort();
  return 0;
}
