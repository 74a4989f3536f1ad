#include "settings/settingsfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/paths.h"
#include "settings/profilestore.h"

namespace {

// The string read at the heart of `getinistr`: a single blank as the default, of which the store
// drops the trailing blank, so a missing key gives empty text.
std::string inistr(const profiletext& text, std::string_view section, std::string_view key) {
  const profilestring read = getprofilestring(text, section, key, " ");
  return read.copied == 0 ? std::string() : read.text.substr(0, read.copied);
}

std::int16_t iniint(const profiletext& text, std::string_view section, std::string_view key) {
  return static_cast<std::int16_t>(getprofileint(text, section, key, 0));
}

// The folder's bytes as they are: a program folder whose name is not UTF-8 keeps its own file.
bool writablefolder(const std::string& folder) {
  return isfolder(folder) && faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string settingsfilepath(const std::string& programdir) {
  if (writablefolder(programdir)) {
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
  if (writablefolder(programdir)) {
    return programdir;
  }
  return QDir::toNativeSeparators(QDir::homePath()).toStdString();
}

std::string getinistr(const std::string& section, const std::string& key, const std::string& file) {
  profiletext text;
  loadprofiletext(file, text);  // an unreadable file reads as a missing one
  return inistr(text, section, key);
}

std::int16_t getiniint(const std::string& section, const std::string& key,
                       const std::string& file) {
  profiletext text;
  loadprofiletext(file, text);
  return iniint(text, section, key);
}

launchsettings readsettings(const std::string& file, const std::string& programdir) {
  // One load for all the keys: the file does not change between the reads.
  profiletext text;
  loadprofiletext(file, text);
  launchsettings record;
  record.emudir = inistr(text, kSettingsSection, "tovixdir");
  record.warnmissing = iniint(text, kSettingsSection, "warntovix");
  const std::string games = inistr(text, kSettingsSection, "tovgames");
  record.gamesdir = isfolder(games) ? games : programdir;
  record.efrate = iniint(text, kSettingsSection, "efrate");
  record.rate = iniint(text, kSettingsSection, "rate");
  record.mute = iniint(text, kSettingsSection, "mute");
  record.regiontype = iniint(text, kSettingsSection, "type");
  record.z80 = iniint(text, kSettingsSection, "z80");
  record.fz80 = iniint(text, kSettingsSection, "fz80");
  record.modex = iniint(text, kSettingsSection, "modex");
  record.nojoy = iniint(text, kSettingsSection, "nojoy");
  return record;
}

std::optional<std::string> writesettings(const launchsettings& record, const std::string& file) {
  const std::pair<const char*, std::string> entries[] = {
      {"tovixdir", record.emudir},
      {"warntovix", std::to_string(record.warnmissing)},
      {"tovgames", record.gamesdir},
      {"efrate", std::to_string(record.efrate)},
      {"mute", std::to_string(record.mute)},
      {"type", std::to_string(record.regiontype)},
      {"z80", std::to_string(record.z80)},
      {"fz80", std::to_string(record.fz80)},
      {"nojoy", std::to_string(record.nojoy)},
      {"modex", std::to_string(record.modex)},
      {"rate", std::to_string(record.rate)},
  };

  // Eleven writes into the text in memory and one save give the bytes of eleven writes to the
  // file, without a moment in which the file holds only some of them.
  profiletext text;
  if (std::optional<std::string> error = loadprofiletext(file, text)) {
    return error;
  }
  std::optional<std::string> refused;
  for (const auto& [key, value] : entries) {
    std::optional<std::string> error = writeprofilestring(text, kSettingsSection, key, value);
    if (error && !refused) {
      refused = "cannot write '" + file + "': " + *error;
    }
  }

  const std::string folder = folderpart(file);
  std::error_code ignored;
  std::filesystem::create_directories(tofspath(folder), ignored);
  if (!folder.empty() && !isfolder(folder)) {
    return "cannot write '" + file + "': cannot create the folder '" + folder + "'";
  }
  if (std::optional<std::string> error = saveprofiletext(file, text)) {
    return error;
  }
  return refused;
}
