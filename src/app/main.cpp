#include <QApplication>
#include <QDir>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/displaycheck.h"
#include "app/programoptions.h"
#include "common/paths.h"
#include "launch/dosbox/dosboxrun.h"
#include "launch/dosbox/dosrunscleaning.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"

namespace {

int run(int argc, char* argv[]) {
  // Before the application object, which needs a display that --help and --version do not.
  const programoptions options = readprogramoptions(argc, argv);
  if (options.exitstatus) {
    return *options.exitstatus;
  }
  // Qt takes every word that looks like one of its options, "--" or not: it sees only the words
  // before the end of the options, from a copy that lives as long as the application.
  std::vector<char*> qtarguments(argv, argv + options.qtargc);
  qtarguments.push_back(nullptr);
  int qtargc = options.qtargc;
  std::jthread fonts = preparefonts();
  beforedisplay(qtargc, qtarguments.data());
  QApplication application(qtargc, qtarguments.data());
  afterdisplay();
  fonts.join();
  installfontsubstitutions();
  // Message boxes and empty text boxes too use the windows' face, so no second face is loaded.
  QApplication::setFont(mssansserif());
  // The window loads before it is shown, the missing-emulator warning included.
  std::string programdir = findprogramdir();
  if (programdir.empty()) {
    programdir = QDir::toNativeSeparators(QApplication::applicationDirPath()).toStdString();
  }
  frmmain window(programdir, nullptr, listingstart::afterfirstframe);
  QObject::connect(&window, &frmmain::firstframeshown, &window, [&window, &options] {
    // DOSBox runs that ended after an earlier launcher closed have left their private folders:
    // cleaned as folder work, after the first listing and before the path's look-up; what they
    // left waiting is told on the window's thread.
    window.runfolderwork([&window]() -> folderfinish {
      try {
        cleandosruns();
      } catch (const std::exception&) {
        // A courtesy to the disk, never a reason not to start: what it leaves, a later start
        // takes.
      }
      std::string waiting = dosrunswaiting();
      return [&window, waiting = std::move(waiting)] { window.tellwaitingruns(waiting); };
    });
    if (options.path) {
      // Over the shown window, so that a message box about the path has the window behind it.
      window.openpath(*options.path);
    }
  });
  window.show();
  return application.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Errors travel as values; this only keeps one that escaped them as an exception from ending
  // the launcher in an abort without a word.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tovix-loader: %s\n", error.what());
    return 1;
  }
}
