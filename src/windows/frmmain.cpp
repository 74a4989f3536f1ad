/*
 * Builds the loader's main window and ties its controls to the settings file, the image headers
 * and the emulator starts. The constructor makes the controls, connects them and then loads the
 * settings, so that loaded values set off the same reactions as the user's changes. Slow work on
 * folders and starts goes to `jobs` in two halves: a lambda that works on copies, and a finish it
 * returns, which touches the controls on the window's thread. As the user may have moved on by
 * then, finishes that depend on the folder or selection compare them first. gatherrecord turns the
 * controls back into a record, for a start and for "Exit".
 */
#include "windows/frmmain.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/paths.h"
#include "common/sharedvars.h"
#include "images/headersummary.h"
#include "launch/commandline.h"
#include "launch/dosbox/dosboxrun.h"
#include "launch/emulator.h"
#include "settings/settingsfile.h"
#include "windows/centring.h"
#include "windows/controls.h"
#include "windows/folderexchange.h"
#include "windows/fonts.h"
#include "windows/frmabout.h"
#include "windows/frmkeys.h"
#include "windows/frmwarn.h"
#include "windows/gamelist.h"
#include "windows/messagebox.h"
#include "windows/openpath.h"
#include "windows/qtext.h"
#include "windows/startwatch.h"
#include "windows/twips.h"
#include "windows/windowicon.h"

namespace {

const QString kCaption = QStringLiteral("Tovix Loader");
// Shared by the list's filter and by planopen, so that a path from the command line is judged by
// the same patterns as the files listed.
const std::string kPattern = "*.bin;*.md;*.mgd;*.smd";

// Both the scroll bar's range and the clamp in takerecord use it, so a stored rate cannot fall
// outside what the bar shows.
constexpr int kRateMaximum = 50;
constexpr int kFirstFrameWaitMs = 500;
// The last index of `opttype`, which takerecord indexes with the clamped region: it has to stay
// one less than the number of buttons.
constexpr int kRegionMaximum = 2;

// Check states as the settings hold them (0 clear, 1 ticked, 2 grey) and as the box shows them.
Qt::CheckState tocheckstate(int state) {
  // The clamp comes first, so a stored 7 shows as grey and a stored -3 as clear; after it,
  // `default` stands for 0 alone.
  switch (std::clamp(state, 0, 2)) {
    case 1:
      return Qt::Checked;
    case 2:
      return Qt::PartiallyChecked;
    default:
      return Qt::Unchecked;
  }
}

// The way back from tocheckstate. An out-of-range value does not survive the round trip: a stored
// 7 is shown grey and gathered as 2.
std::int16_t fromcheckstate(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// The parameter hides the member of the same name and has been moved from by the time the body
// runs. Code that needs the folder reads the member from a method, as loadini does.
frmmain::frmmain(std::string programdir, QWidget* parent, listingstart listing)
    : QWidget(parent), programdir(std::move(programdir)) {
  setWindowTitle(kCaption);
  setWindowIcon(QIcon(QPixmap(kWindowIcon)));
  setFont(mssansserif());
  resize(twipssize(8655, 6030));
  buildlayout();
  // Has to follow buildlayout, whose pointers it connects, and precede loadini, which relies on
  // the reactions: `regiontype` is set by opttypeclick alone, and the rate bar is enabled by
  // chkframeclick alone.
  connectreactions();
  settaborder();
  cmdstart[0]->setFocus();

  centrewindow(this);
  newline = "\r\n";
  // Done before loadini, because takerecord gives the list its folder there, and the list must
  // know by then that it is to wait.
  if (listing == listingstart::afterfirstframe) {
    File1->deferlisting();
    startpending = true;
  }
  loadini();
  File1->setpattern(kPattern);
  // exec runs an event loop inside the constructor, so the rest of the start waits for the user's
  // answer. `warntext` is set before the dialog is built and `nowarn` read after it closes. The
  // new `warnmissing` reaches the settings file only when "Exit" saves the record.
  if (!emuexists(emudir, emuprogramfor(0).exename) && isset(warnmissing)) {
    warntext = newline + newline + "Warning: Tovix not found";
    frmWarn warning(this);
    warning.exec();
    warnmissing = flagnot(nowarn);
  }
}

void frmmain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Several paints may come before the first queued call runs, each queuing one more; finishstart
  // lets only the first through.
  if (startpending) {
    // Queued, so that it runs once this frame has been handed to the window system.
    QTimer::singleShot(0, this, &frmmain::finishstart);
  }
}

void frmmain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (startpending) {
    // A window that is shown but never drawn (started minimised) lists all the same.
    QTimer::singleShot(kFirstFrameWaitMs, this, &frmmain::finishstart);
  }
}

void frmmain::finishstart() {
  if (!startpending) {
    return;
  }
  // Cleared before the listing, so that the calls still queued by paintEvent and showEvent return
  // at the test above: the list is filled once and the signal sent once, whichever timer came
  // first.
  startpending = false;
  File1->listnow();
  emit firstframeshown();
}

void frmmain::openpath(const std::string& path) {
  jobs.run(
      [this, path] {
        // Held by a shared pointer because the finish needs the plan after this lambda has
        // returned.
        auto plan = std::make_shared<openplan>(planopen(path, kPattern));
        return folderfinish([this, path, plan] { takeopenplan(path, *plan); });
      },
      folderwait(this));
}

// Takes three kinds of plan. A folder alone is shown and nothing is said; a plan without an image
// ends with its error, if it has one; a plan with an image goes on to select it once the list is
// there.
void frmmain::takeopenplan(const std::string& path, const openplan& plan) {
  if (!plan.folder.empty()) {
    // The list holds the folder's bytes first, so the text box, shown the folder, hands back
    // those bytes even where the name is not UTF-8; from then on it is a typed folder.
    File1->setfolder(plan.folder);
    txtgamesloc->setText(totext(File1->folder()));
  }
  // Captures the window's pointer by value and nothing local, so the copy kept by the whenlisted
  // lambda still works after this method has returned.
  const auto tell = [this](const std::string& error) {
    if (!error.empty()) {
      showmessage(this, totext(error));
    }
  };
  if (plan.image.empty()) {
    tell(plan.error);
    return;
  }
  // Once the folder is listed, which a slow disk may delay.
  File1->whenlisted([this, path, plan, tell] {
    if (File1->folder() != plan.folder) {
      return;  // another folder was chosen meanwhile
    }
    // An error can come along with an image, and is then told even though the selection succeeded;
    // an empty one shows nothing.
    tell(File1->selectname(plan.image) ? plan.error
                                       : "cannot open '" + path + "': its folder cannot be listed");
  });
}

void frmmain::runfolderwork(folderjob job) {
  jobs.run(std::move(job));
}

// Rectangles are left, top, width and height, measured from the parent's corner. Neighbouring
// columns overlap by 75 units: Frame1 ends at 2895 and Frame6 starts at 2820; Frame6 ends at 5775
// and Frame2 starts at 5700. Nothing is connected yet, so the values set here cause no reaction
// and have to agree with the members' initial values by themselves.
void frmmain::buildlayout() {
  Frame1 = frame(this, "Frame1", {0, 0, 2895, 5535});
  File1 = place<gamelist>(Frame1, "File1", {120, 240, 2655, 4380});
  File1->setFont(mssansserif(9.75));
  File1->setAccessibleName(QStringLiteral("Games"));
  Label5 = label(Frame1, "Label5", {180, 4740, 1395, 255}, QStringLiteral("Games Location"));
  cmdloc[0] = button(Frame1, "cmdloc_0", {2160, 4740, 615, 300}, QStringLiteral("<<<"));
  cmdloc[0]->setFont(mssansserif(12));
  cmdloc[0]->setAccessibleName(QStringLiteral("Choose games folder"));
  txtgamesloc = place<QLineEdit>(Frame1, "txtgamesloc", {180, 5100, 2595, 285});
  txtgamesloc->setAccessibleName(QStringLiteral("Games Location"));

  Frame6 = frame(this, "Frame6", {2820, 0, 2955, 5535});
  label(Frame6, "Label2", {120, 360, 975, 255}, QStringLiteral("Copyright"), true);
  labcopyright = summarylabel(Frame6, "labcopyright", {120, 600, 2715, 375});
  label(Frame6, "Label3", {120, 1020, 1755, 255}, QStringLiteral("Japanese Name"), true);
  labjap = summarylabel(Frame6, "labjap", {120, 1260, 2775, 375});
  label(Frame6, "Label4", {120, 1680, 1215, 255}, QStringLiteral("English Name"), true);
  labeng = summarylabel(Frame6, "labeng", {120, 1920, 2775, 375});
  label(Frame6, "Label7", {120, 2340, 1215, 255}, QStringLiteral("Country"), true);
  labcountry = summarylabel(Frame6, "labcountry", {120, 2580, 2775, 255});
  label(Frame6, "Label8", {120, 2880, 1215, 255}, QStringLiteral("Size"), true);
  labsize = summarylabel(Frame6, "labsize", {120, 3120, 2775, 255});
  label(Frame6, "Label9", {120, 3480, 1215, 255}, QStringLiteral("Backup RAM"), true);
  labram = summarylabel(Frame6, "labram", {120, 3720, 2775, 255});
  cmdstart[0] = button(Frame6, "cmdstart_0", {180, 4800, 1275, 555}, QStringLiteral("Start Tovix"));
  cmdstart[1] =
      button(Frame6, "cmdstart_1", {1500, 4800, 1275, 555}, QStringLiteral("Start Tovrax"));

  Frame2 = frame(this, "Frame2", {5700, 0, 2955, 5535});
  frasettings0 =
      frame(Frame2, "frasettings_0", {120, 180, 2655, 5235}, QStringLiteral("Tovix Settings"));
  QGroupBox* Frame4 = frame(frasettings0, "Frame4", {120, 240, 2355, 1155});
  chkframe =
      check(Frame4, "chkframe", {120, 120, 1335, 495}, QStringLiteral("Enable Frame Rate"), true);
  labrate = label(Frame4, "labrate", {1740, 240, 495, 375});
  labrate->setAlignment(Qt::AlignRight | Qt::AlignTop);
  labrate->setFont(mssansserif(12, true));
  hsrate = place<scrollbar>(Frame4, "hsrate", {120, 720, 2115, 255}, Qt::Horizontal);
  hsrate->setRange(0, kRateMaximum);
  hsrate->setSingleStep(1);
  hsrate->setPageStep(5);
  hsrate->setValue(1);
  // Matches a clear "Enable Frame Rate" box. A stored state of 0 does not change the box, so
  // chkframeclick never runs for it and the bar keeps the state given here.
  hsrate->setEnabled(false);
  hsrate->setFocusPolicy(Qt::StrongFocus);
  hsrate->setAccessibleName(QStringLiteral("Frame rate"));

  QGroupBox* Frame3 = frame(frasettings0, "Frame3", {120, 1440, 2355, 1215});
  chkz80 = check(Frame3, "chkz80", {120, 240, 1335, 255}, QStringLiteral("Z80"));
  chkfz80 = check(Frame3, "chkfz80", {120, 540, 1155, 255}, QStringLiteral("Faked Z80"));
  chkmodex = check(Frame3, "chkmodex", {120, 840, 1035, 195}, QStringLiteral("ModeX"));
  chknojoy = check(Frame3, "chknojoy", {1380, 180, 915, 375}, QStringLiteral("No Joy"));
  Chkmute = check(Frame3, "Chkmute", {1380, 480, 795, 375}, QStringLiteral("Mute"));

  QGroupBox* fraopt = frame(frasettings0, "fraopt", {120, 2640, 2355, 1395});
  const std::array<std::pair<const char*, QRect>, 3> regions{{
      {"opttype_0", {120, 240, 975, 375}},
      {"opttype_1", {120, 600, 1215, 375}},
      {"opttype_2", {120, 960, 975, 375}},
  }};
  const std::array<QString, 3> regioncaptions{QStringLiteral("USA"), QStringLiteral("European"),
                                              QStringLiteral("Japan")};
  // One index joins name, rectangle, caption and button, and is also the region number stored in
  // the settings: 0 USA, 1 European, 2 Japan. Reordering one array alone would change what a
  // stored number means.
  for (std::size_t i = 0; i < opttype.size(); ++i) {
    opttype[i] =
        place<optionbutton>(fraopt, regions[i].first, regions[i].second, regioncaptions[i]);
    opttype[i]->setAccessibleName(regioncaptions[i]);
  }
  // Agrees with `regiontype`, which starts at 0. A stored region of 0 toggles no button, so
  // opttypeclick does not run and the member keeps that initial value.
  opttype[0]->setChecked(true);

  QGroupBox* Frame8 = frame(frasettings0, "Frame8", {120, 4080, 2355, 1035});
  label(Frame8, "Label6", {120, 240, 1335, 255}, QStringLiteral("Tovix Location"));
  cmdloc[1] = button(Frame8, "cmdloc_1", {1620, 180, 615, 300}, QStringLiteral("<<<"));
  cmdloc[1]->setFont(mssansserif(12));
  cmdloc[1]->setAccessibleName(QStringLiteral("Choose Tovix folder"));
  // Only the picker changes the emulator folder: the box shows it, to be selected and copied,
  // and takes no typing that the start would then ignore.
  txttovloc = place<showbox>(Frame8, "txttovloc", {60, 660, 2175, 285});
  txttovloc->setAccessibleName(QStringLiteral("Tovix Location"));
  txttovloc->setToolTip(QStringLiteral("\"<<<\" chooses the Tovix folder"));
  txttovloc->setAccessibleDescription(txttovloc->toolTip());

  cmdabout = button(this, "cmdabout", {180, 5580, 435, 315}, QStringLiteral("?"));
  cmdabout->setAccessibleDescription(QStringLiteral("About Tovix Loader"));
  cmdkeys = button(this, "cmdkeys", {780, 5580, 615, 315}, QStringLiteral("Keys"));
  cmdcal = button(this, "cmdcal", {3300, 5580, 2055, 315}, QStringLiteral("Calibrate Joystick"));
  cmdexit = button(this, "cmdexit", {7200, 5580, 1335, 315}, QStringLiteral("Exit"));
}

void frmmain::connectreactions() {
  connect(File1, &gamelist::entryselected, this, &frmmain::File1click);
  connect(File1, &gamelist::folderchanged, this, &frmmain::File1folderchange);
  connect(txtgamesloc, &QLineEdit::textChanged, this, &frmmain::txtgameslocchange);
  for (int i = 0; i < static_cast<int>(cmdloc.size()); ++i) {
    // The index is captured by value, since the loop's variable is gone when the button is
    // clicked.
    connect(cmdloc[i], &QPushButton::clicked, this, [this, i] { cmdlocclick(i); });
  }
  for (int i = 0; i < static_cast<int>(opttype.size()); ++i) {
    connect(opttype[i], &QRadioButton::toggled, this, [this, i](bool selected) {
      // A change of region toggles two buttons. From USA to Japan, button 0 reports false and
      // button 2 reports true; only the second sets `regiontype`, whatever order they come in.
      if (selected) {
        opttypeclick(i);
      }
    });
  }
  connect(chkframe, &QCheckBox::stateChanged, this, &frmmain::chkframeclick);
  connect(hsrate, &QScrollBar::valueChanged, this, &frmmain::hsratechange);
  for (int i = 0; i < static_cast<int>(cmdstart.size()); ++i) {
    connect(cmdstart[i], &QPushButton::clicked, this, [this, i] { cmdstartclick(i); });
  }
  connect(cmdcal, &QPushButton::clicked, this, &frmmain::cmdcalclick);
  starting = new startwatch(this);
  connect(starting, &startwatch::settled, this, [this] {
    // The busy cursor serves both a start being prepared and one being followed. If a second start
    // is still in preparation when the first settles, the cursor stays for it.
    if (preparing == 0) {
      unsetCursor();
    }
  });
  connect(starting, &startwatch::failed, this,
          [this](const QString& text) { showmessage(this, text); });
  connect(cmdkeys, &QPushButton::clicked, this, &frmmain::cmdkeysclick);
  connect(cmdabout, &QPushButton::clicked, this, &frmmain::cmdaboutclick);
  connect(cmdexit, &QPushButton::clicked, this, &frmmain::cmdexitclick);
  // The rate label shows the scroll bar's value from the start on, not only after a change.
  hsratechange();
}

void frmmain::settaborder() {
  QWidget* const order[] = {cmdstart[0], cmdexit,    File1,      cmdabout,  txtgamesloc, cmdloc[0],
                            cmdstart[1], cmdkeys,    chkframe,   hsrate,    Chkmute,     chkz80,
                            opttype[2],  opttype[1], opttype[0], txttovloc, cmdloc[1],   chkfz80,
                            chknojoy,    chkmodex,   cmdcal};
  // Linked from first to last, because each call places one control straight after the one before
  // it; the chain starts at the button that gets the focus when the window opens.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    setTabOrder(order[i - 1], order[i]);
  }
}

void frmmain::loadini() {
  inifile = settingsfilepath(programdir);
  settingsread read = readsettingsfile(inifile, firstgamesfolder(programdir));
  // Stays without a value when the file gave no error, which is what lets saveini write later.
  // `toolarge` has to come with an error, as the text is taken from here without a test.
  iniunread = std::move(read.error);
  if (read.toolarge) {
    showmessage(this, totext(*iniunread));
    iniunread = std::string();  // said once; "Exit" still leaves the file alone
  }
  takerecord(read.record);
}

void frmmain::takerecord(const launchsettings& record) {
  // Taken against the current folder now, as the games folder is: the start then runs the
  // program there by an absolute path, and "Exit" stores the folder it used.
  emudir = absolutepath(record.emudir);
  warnmissing = record.warnmissing;
  File1->setfolder(record.gamesdir);
  txttovloc->setText(totext(emudir));
  // Set after the list has its folder, and from the list's folder, not the record's. The change
  // runs txtgameslocchange, which hands the text and the list's folder to boxfolder.
  txtgamesloc->setText(totext(File1->folder()));
  chkframe->setCheckState(tocheckstate(record.efrate));
  // A stored 80 becomes 50 and a stored -5 becomes 0. A value equal to the bar's own 1 sends no
  // signal, and the label is right all the same because connectreactions has filled it.
  hsrate->setValue(std::clamp<int>(record.rate, 0, kRateMaximum));
  Chkmute->setCheckState(tocheckstate(record.mute));
  opttype[std::clamp<int>(record.regiontype, 0, kRegionMaximum)]->setChecked(true);
  chkz80->setCheckState(tocheckstate(record.z80));
  chkfz80->setCheckState(tocheckstate(record.fz80));
  chkmodex->setCheckState(tocheckstate(record.modex));
  chknojoy->setCheckState(tocheckstate(record.nojoy));
}

launchsettings frmmain::gatherrecord() const {
  launchsettings record;
  // Taken from the member, as the games folder is from the list, and not from the text boxes: the
  // boxes hold converted text, which need not give back the bytes of a name that is not UTF-8.
  record.emudir = emudir;
  record.warnmissing = warnmissing;
  record.gamesdir = File1->folder();
  record.efrate = fromcheckstate(chkframe);
  // Cannot overflow, as the bar's range is 0 to 50.
  record.rate = static_cast<std::int16_t>(hsrate->value());
  record.mute = fromcheckstate(Chkmute);
  record.regiontype = regiontype;
  record.z80 = fromcheckstate(chkz80);
  record.fz80 = fromcheckstate(chkfz80);
  record.modex = fromcheckstate(chkmodex);
  record.nojoy = fromcheckstate(chknojoy);
  return record;
}

void frmmain::saveini() {
  // Three cases: no value, and the record is written; a text, which is shown and nothing written;
  // an empty text, where nothing is written or said.
  if (iniunread) {
    if (!iniunread->empty()) {
      showmessage(this, totext(*iniunread));
    }
    return;
  }
  if (const std::optional<std::string> error = writesettings(gatherrecord(), inifile)) {
    showmessage(this, totext(*error));
  }
}

void frmmain::File1click() {
  // Emptied first, so that a folder change arriving before the new summary finds no image to test
  // for save files.
  ramimage.clear();
  // Counted even when no name is selected, which makes a summary still being read for an earlier
  // click out of date.
  const std::uint64_t click = ++clicks;
  const std::string name = File1->selectedname();
  if (name.empty()) {
    return;
  }
  // Folder and name are copied as they are at the click; the reading lambda must not ask the list,
  // which belongs to the window's thread.
  jobs.run(
      [this, click, folder = File1->folder(), name] {
        auto result = std::make_shared<summaryresult>(getsummary(folder, name));
        return folderfinish(
            [this, click, folder, name, result] { showsummary(click, folder, name, *result); });
      },
      folderwait(this));
}

void frmmain::showsummary(std::uint64_t click, const std::string& folder, const std::string& name,
                          const summaryresult& result) {
  // If click 4 is still being read when click 5 comes, the result for 4 finds `clicks` at 5 and is
  // dropped. Folder and name are compared too, because a typed folder can change the list without
  // a click.
  if (click != clicks || folder != File1->folder() || name != File1->selectedname()) {
    return;  // another click, or another folder, came since
  }
  // After a failed read the labels keep the texts of the image shown before, and `ramimage` stays
  // empty.
  if (!result.summary) {
    showresult(result.error.text, result.error.title);
    return;
  }
  const headersummary& summary = *result.summary;
  labcopyright->setText(shownbytes(summary.copyright));
  labjap->setText(shownbytes(summary.japname));
  labeng->setText(shownbytes(summary.engname));
  labcountry->setText(shownbytes(summary.country));
  labsize->setText(shownbytes(summary.size));
  labram->setText(shownbytes(summary.backupram));
  // From here on File1folderchange tests this image's save file again whenever the list reports a
  // change.
  if (summary.backupram != "No") {
    ramimage = name;
  }
}

void frmmain::File1folderchange() {
  // A new folder or a refresh leaves the image unselected when it went.
  if (ramimage.empty() || File1->selectedname() != ramimage) {
    ramimage.clear();
    return;
  }
  jobs.run(
      [this, folder = File1->folder(), image = ramimage] {
        const std::string saved = savefiletext(folder, image);
        return folderfinish([this, folder, image, saved] {
          // A click made during the read has emptied `ramimage`, so an old result is not written
          // over the label of the image now selected.
          if (image != ramimage || folder != File1->folder()) {
            return;
          }
          if (const QString text = shownbytes(saved); labram->text() != text) {
            labram->setText(text);
          }
        });
      },
      folderwait(this));
}

void frmmain::txtgameslocchange() {
  // Every folder typed is taken in the order typed, so the last one typed is the one listed.
  jobs.run(
      [this, text = boxfolder(txtgamesloc->text(), File1->folder())] {
        const bool folder = isfolder(text);
        return folderfinish([this, text, folder] {
          // Text typed halfway, such as "/home/ga" on the way to "/home/games", is usually no
          // folder; the list then keeps the one it has, without a message.
          if (folder) {
            File1->setfolder(text);
          }
        });
      },
      folderwait(this));
}

// Index 0 is the games folder's button and 1 the emulator's, as buildlayout numbers them.
void frmmain::cmdlocclick(int index) {
  folderboxes boxes;
  boxes.gamesloc = boxfolder(txtgamesloc->text(), File1->folder());
  boxes.tovloc = emudir;
  boxes.setgamesfolder = [this](const std::string& folder) {
    txtgamesloc->setText(totext(folder));
    File1->setfolder(folder);
  };
  boxes.setemufolder = [this](const std::string& folder) {
    // The member is what starts and "Exit" use; the box beside it only shows it. Setting one
    // without the other would let the window show a folder that is not the one run.
    emudir = folder;
    txttovloc->setText(totext(folder));
  };
  exchangefolder(index, boxes, this);
}

void frmmain::opttypeclick(int index) {
  regiontype = static_cast<std::int16_t>(index);
}

void frmmain::chkframeclick() {
  // Enabled exactly while the box is set, grey included.
  hsrate->setEnabled(chkframe->checkState() != Qt::Unchecked);
}

void frmmain::hsratechange() {
  labrate->setText(QString::number(hsrate->value()));
}

void frmmain::cmdstartclick(int which) {
  if (!startanother()) {
    return;
  }
  // Settings, folder and name are copied at the click, so changes made while the start is prepared
  // do not reach it. An empty selection is passed on as it is, for startemu to answer.
  preparestart([which, record = gatherrecord(), folder = File1->folder(),
                name = File1->selectedname()](const launchnotice& notice) {
    return startemu(which, record, folder, name, notice);
  });
}

void frmmain::cmdcalclick() {
  if (!startanother()) {
    return;
  }
  preparestart([folder = emudir](const launchnotice& notice) { return calibrate(folder, notice); });
}

bool frmmain::startanother() {
  // Both tests are needed: `preparing` covers the time from the click to the job's finish, and
  // `starting` takes over only when followstart hands it the result. The question is asked only if
  // one of them holds.
  return (!starting->underway() && preparing == 0) ||
         askyesno(this, QStringLiteral("An emulator is still starting: its window has not "
                                       "appeared yet. Start another copy?"));
}

void frmmain::preparestart(std::function<launchresult(const launchnotice& notice)> start) {
  setCursor(Qt::BusyCursor);
  // Changed only on the window's thread, here and in the finish, so it needs no lock. It is a
  // count because starts can queue: after two clicks it is 2, and the first finish leaves 1 and
  // the busy cursor.
  ++preparing;
  jobs.run(
      [this, start = std::move(start)] {
        // A notice waits for the user on the window, as it would have on the window's thread.
        const launchnotice notice = [this](const std::string& text) {
          // `text` can be captured by reference because the call does not return until the notice
          // has been answered.
          folderwork::onwindow([this, &text] { tellnotice(text); });
        };
        auto result = std::make_shared<launchresult>(start(notice));
        return folderfinish([this, result] {
          // Lowered before followstart, which may open a message box with its own event loop.
          // Should the emulator's window appear while that box is open, the `settled` reaction
          // finds 0 and can restore the cursor.
          --preparing;
          followstart(*result);
          // After a failed start nothing is under way and the cursor is restored here; after a
          // successful one it is left to the `settled` reaction.
          if (!starting->underway() && preparing == 0) {
            unsetCursor();
          }
        });
      },
      folderwait(this));
}

void frmmain::followstart(const launchresult& result) {
  if (!result.started) {
    showresult(result.message);
    return;
  }
  setCursor(Qt::BusyCursor);
  // Followed before the notice is shown, so that the watch is already running while the user reads
  // it.
  starting->follow(result);
  if (!result.notice.empty()) {
    tellnotice(result.notice);
  }
}

void frmmain::tellwaitingruns(const std::string& waiting) {
  if (!waiting.empty()) {
    tellnotice(waiting);
  }
}

void frmmain::tellnotice(const std::string& text) {
  showmessage(this, totext(text));
}

void frmmain::cmdkeysclick() {
  // Lives on the stack: exec returns only when the dialog has closed, and it is destroyed on
  // leaving the method, before its parent.
  frmkeys keys(this);
  keys.exec();
}

void frmmain::cmdaboutclick() {
  frmabout about(this);
  about.exec();
}

void frmmain::cmdexitclick() {
  // Comes first, while controls and event loop still work, as it may show a message. A failed save
  // is told but does not stop the exit.
  saveini();
  // Closing the window ends the program once the event loop runs again; quit ends it now.
  close();
  QCoreApplication::quit();
}

void frmmain::showresult(const std::string& message, const std::string& title) {
  if (message.empty()) {
    return;
  }
  if (title.empty()) {
    showmessage(this, totext(message));
  } else {
    showmessage(this, totext(message), totext(title));
  }
}
