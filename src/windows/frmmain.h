#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/flags.h"
#include "images/headersummary.h"
#include "launch/launchresult.h"
#include "settings/launchsettings.h"
#include "windows/folderwork.h"

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QPaintEvent;
class QShowEvent;
class gamelist;
class startwatch;
struct openplan;

// When the main window lists its games folder: before it is first shown, or once its first frame
// is drawn, so that the window appears without waiting for the listing and the folder watch.
enum class listingstart { beforeshown, afterfirstframe };

// The main window: the game list, the selected image's header summary and the emulator's
// options. It holds the state of the run and turns every user action into a call of the
// subsystems. When it goes, the program ends.
class frmmain : public QWidget {
  Q_OBJECT

 public:
  // `programdir` is the program's own folder: the settings file lies there when it can be
  // written, and the game list then falls back to it (else to the user's home folder). The window
  // centres itself and loads: the settings are taken into the controls and, when the emulator is
  // missing and the settings ask for it, the warning dialog is shown, all before the window is
  // first seen.
  explicit frmmain(std::string programdir, QWidget* parent = nullptr,
                   listingstart listing = listingstart::beforeshown);

  // Opens the path named on the command line: a folder is shown as if typed into the games
  // location, an image's folder is shown with the image selected and summarised as if clicked;
  // any other path gets a message box naming it and saying why. Nothing is saved here. The path
  // is looked at as folder work, so the window may answer before it is opened.
  void openpath(const std::string& path);

  // Tells, in a message box, what earlier DOSBox runs left for the user to know (`waiting`, as
  // dosrunswaiting gives it: files kept under other names, files that wait in a run's folder and
  // where); nothing when there is nothing.
  void tellwaitingruns(const std::string& waiting);

  // Runs `job` as the window's folder work, after the work asked before it (the cleaning of
  // DOSBox runs at the start, for one); its finish runs on the window's thread while it lives.
  void runfolderwork(folderjob job);

 signals:
  // With `listingstart::afterfirstframe`: the first frame is out and the list filled, straight
  // after that frame; what the window need not wait for can run now.
  void firstframeshown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void finishstart();
  void buildlayout();
  void connectreactions();
  void settaborder();

  void loadini();
  // Writes the gathered record; a settings file that cannot be written is reported by name.
  void saveini();
  // Puts the record into the variables and controls, each change reacting as the user's would.
  // Values the controls cannot show (a check state outside 0 to 2, a rate outside 0 to 50, a
  // region outside 0 to 2) become the nearest one they can.
  void takerecord(const launchsettings& record);
  launchsettings gatherrecord() const;

  void File1click();
  // A click's summary, once read: shown while the image read is still the one selected.
  void showsummary(std::uint64_t click, const std::string& folder, const std::string& name,
                   const summaryresult& result);
  void takeopenplan(const std::string& path, const openplan& plan);
  // Re-runs the save-file test of the image summarised, while it is selected and has backup RAM.
  void File1folderchange();
  void txtgameslocchange();
  void cmdlocclick(int index);
  void opttypeclick(int index);
  void chkframeclick();
  void hsratechange();
  void cmdstartclick(int which);
  void cmdcalclick();
  void cmdkeysclick();
  void cmdaboutclick();
  void cmdexitclick();

  // The start buttons' shared steps: whether to go on while a start is under way (asked), and
  // what a start gave (followed until its window shows, or its message shown).
  bool startanother();
  // Prepares a start off the window's thread (it may read the image's folder), the busy cursor
  // shown meanwhile; `start` receives the notice to call, which shows its text on the window.
  void preparestart(std::function<launchresult(const launchnotice& notice)> start);
  void followstart(const launchresult& result);
  void tellnotice(const std::string& text);

  // Shows `message` when there is one, under `title` or, when that is empty, the program's own.
  void showresult(const std::string& message, const std::string& title = std::string());

  // Window variables.
  std::string programdir;
  std::string inifile;
  // Why the settings file could not be read at the start, when it exists but could not be: "Exit"
  // then says so and leaves the file alone, which the window's defaults would otherwise replace.
  // Empty when it was said at the start already (a file too large to read).
  std::optional<std::string> iniunread;
  std::string emudir;
  std::int16_t regiontype = 0;
  std::string newline;
  flag warnmissing = kFalse;
  // The image whose backup RAM text labram shows, in the list's folder: empty unless it is
  // selected and its marker is "RA".
  std::string ramimage;
  // The listing waits for the first frame.
  bool startpending = false;
  // The last start until its program shows a window or ends: the window shows a busy cursor.
  startwatch* starting = nullptr;
  // Starts being prepared, the busy cursor shown.
  int preparing = 0;
  // Counts the clicks on the list: a summary read for an earlier one is not shown.
  std::uint64_t clicks = 0;

  // Left column.
  QGroupBox* Frame1 = nullptr;
  gamelist* File1 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* txtgamesloc = nullptr;
  std::array<QPushButton*, 2> cmdloc{};

  // Middle column.
  QGroupBox* Frame6 = nullptr;
  QLabel* labcopyright = nullptr;
  QLabel* labjap = nullptr;
  QLabel* labeng = nullptr;
  QLabel* labcountry = nullptr;
  QLabel* labsize = nullptr;
  QLabel* labram = nullptr;
  std::array<QPushButton*, 2> cmdstart{};

  // Right column.
  QGroupBox* Frame2 = nullptr;
  QGroupBox* frasettings0 = nullptr;
  QCheckBox* chkframe = nullptr;
  QLabel* labrate = nullptr;
  QScrollBar* hsrate = nullptr;
  QCheckBox* chkz80 = nullptr;
  QCheckBox* chkfz80 = nullptr;
  QCheckBox* chkmodex = nullptr;
  QCheckBox* chknojoy = nullptr;
  QCheckBox* Chkmute = nullptr;
  std::array<QRadioButton*, 3> opttype{};
  QLineEdit* txttovloc = nullptr;

  // Bottom row.
  QPushButton* cmdabout = nullptr;
  QPushButton* cmdkeys = nullptr;
  QPushButton* cmdcal = nullptr;
  QPushButton* cmdexit = nullptr;

  // Last, so that it goes first: no finish runs on a window half gone.
  folderwork jobs{this};
};
