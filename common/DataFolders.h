// Where the program's data files live. An installed program's own folder is
// read-only: what the operator changes goes into the user's data folder; what
// the program ships is found beside the executable (a build folder) or in the
// installed share folder.
#pragma once

#include <QString>
#include <QStringList>

// Names the running program organisation "norvane", application
// "tessaro4817": the program and the command-line tool share one data folder
// (the tool exports in the operator's formats too).
void set_program_names();
// The user's data folder: QStandardPaths' AppDataLocation
// (~/.local/share/norvane/tessaro4817 after set_program_names), unless
// replaced. Not created here.
QString user_data_folder();
// Replaces it for this run (tests); an empty text restores the default.
void set_user_data_folder(const QString& folder);

// The folders a data file named `sub` is looked for in, in order: the
// user's data folder, the program's own folder (`curr_dir`), and the
// installed share folder relative to it.
QStringList data_folders(const QString& sub);
// The first of those holding `name` in `sub`; empty when none does.
QString find_data_file(const QString& sub, const QString& name);
