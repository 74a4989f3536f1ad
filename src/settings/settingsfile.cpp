#include "settings/settingsfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/systemreason.h"
#include "settings/profilestore.h"

namespace {

// Under /usr, where the package manager (or the administrator's own installs, in /usr/local)
// puts programs: such a copy is installed, whoever may write its folder, root included. The
// folder is taken as resolved, so that a link to /usr/games is installed too, and a folder merely
// named "usr" elsewhere is not. A check of dpkg's lists would cost a read of each at every start.
bool installedfolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(tofspath(folder), error);
  const std::string path = error ? folder : fromfspath(resolved);
  return path == "/usr" || path.starts_with("/usr/");
}

// A portable copy keeps its settings beside itself: a program folder that is writable and not
// installed. The folder's bytes as they are: a program folder whose name is not UTF-8 keeps its
// own file.
bool portablefolder(const std::string& folder) {
  return isfolder(folder) && faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0 &&
         !installedfolder(folder);
}

}  // namespace

std::string settingsfilepath(const std::string& programdir) {
  if (portablefolder(programdir)) {
    return joinpath(programdir, kSettingsFileName);
  }
  // The generic location needs no application name, so the answer does not depend on one.
  const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const std::string config = QDir::toNativeSeparators(generic).toStdString();
  if (config.empty()) {
    return joinpath(programdir, kSettingsFileName);  // no home folder: the write will say so
  }
  return joinpath(joinpath(config, kSettingsFolderName), kSettingsFileName);
}

std::string firstgamesfolder(const std::string& programdir) {
  if (portablefolder(programdir)) {
    return programdir;
  }
  return QDir::toNativeSeparators(QDir::homePath()).toStdString();
}

namespace {

settingsread readrecord(const std::string& file, const std::string& programdir) {
  // One load and one pass over the text for all the keys: the file does not change between the
  // reads, and a long file costs one scan.
  settingsread result;
  profiletext text;
  result.error = loadprofiletext(file, text);
  result.toolarge = result.error && text.toolarge;
  const std::vector<std::string_view> keys = {"tovixdir", "warntovix", "tovgames", "efrate",
                                              "rate",     "mute",      "type",     "z80",
                                              "fz80",     "modex",     "nojoy"};
  const std::vector<std::optional<std::string>> values =
      getprofilevalues(text, kSettingsSection, keys);
  const auto number = [&values](std::size_t index) {
    return static_cast<std::int16_t>(profileint(values[index], 0));
  };
  launchsettings& record = result.record;
  record.emudir = values[0].value_or(std::string());
  record.warnmissing = number(1);
  const std::string games = values[2].value_or(std::string());
  record.gamesdir = isfolder(games) ? games : programdir;
  record.efrate = number(3);
  record.rate = number(4);
  record.mute = number(5);
  record.regiontype = number(6);
  record.z80 = number(7);
  record.fz80 = number(8);
  record.modex = number(9);
  record.nojoy = number(10);
  return result;
}

}  // namespace

// A file within the size limit may still not fit in the memory the process may have (ulimit -v):
// that is a reason like any other, never an exception out of the settings.
settingsread readsettingsfile(const std::string& file, const std::string& programdir) {
  try {
    return readrecord(file, programdir);
  } catch (const std::bad_alloc&) {
    settingsread result;
    result.record.gamesdir = programdir;
    result.error = "cannot read '" + file + "': " + systemreason(ENOMEM);
    return result;
  }
}

namespace {

std::optional<std::string> writerecord(const launchsettings& record, const std::string& file) {
  const std::string numbers[] = {
      std::to_string(record.warnmissing), std::to_string(record.efrate),
      std::to_string(record.mute),        std::to_string(record.regiontype),
      std::to_string(record.z80),         std::to_string(record.fz80),
      std::to_string(record.nojoy),       std::to_string(record.modex),
      std::to_string(record.rate)};
  const std::vector<profileentry> entries = {
      {"tovixdir", record.emudir}, {"warntovix", numbers[0]}, {"tovgames", record.gamesdir},
      {"efrate", numbers[1]},      {"mute", numbers[2]},      {"type", numbers[3]},
      {"z80", numbers[4]},         {"fz80", numbers[5]},      {"nojoy", numbers[6]},
      {"modex", numbers[7]},       {"rate", numbers[8]},
  };

  // The eleven writes made in one pass over the text in memory and one save give the bytes of
  // eleven writes to the file, without a moment in which the file holds only some of them.
  profiletext text;
  if (std::optional<std::string> error = loadprofiletext(file, text)) {
    return error;
  }
  std::optional<std::string> refused;
  if (std::optional<std::string> error = writeprofilestrings(text, kSettingsSection, entries)) {
    refused = "cannot write '" + file + "': " + *error;
  }

  const std::string folder = folderpart(file);
  std::error_code made;
  std::filesystem::create_directories(tofspath(folder), made);
  if (!folder.empty() && !isfolder(folder)) {
    return "cannot write '" + file + "': cannot create the folder '" + folder +
           "': " + systemreason(made ? made.value() : ENOTDIR);
  }
  if (std::optional<std::string> error = saveprofiletext(file, text)) {
    return error;
  }
  return refused;
}

}  // namespace

std::optional<std::string> writesettings(const launchsettings& record, const std::string& file) {
  try {
    return writerecord(record, file);
  } catch (const std::bad_alloc&) {
    return "cannot write '" + file + "': " + systemreason(ENOMEM);
  }
}
