/*
 * Places the program's data folder under a user's application-data folder.
 */
#include "user_folders.h"

#include "files.h"

std::string ProgramDataFolderIn(const std::string& userDataFolder) {
  return Utf8FromPath(PathFromUtf8(userDataFolder) / kDataFolderMaker / kDataFolderProgram);
}
