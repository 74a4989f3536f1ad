#include "windows/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

void installfontsubstitutions() {
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

QFont mssansserif(double points, bool bold) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

std::jthread preparefonts() {
  // The configuration's files and caches take longer to read than the display takes to open;
  // what fails here, the font database meets again and reports in its own way.
  std::jthread reading([] { FcInit(); });
  // A new thread starts on its parent's processor, and some kernels leave it there for
  // milliseconds (to keep a process together); there it would only take turns with the thread
  // that opens the display, and gain nothing. Where the machine has another processor, it runs
  // on another.
  cpu_set_t elsewhere;
  const int here = sched_getcpu();
  if (here >= 0 && sched_getaffinity(0, sizeof elsewhere, &elsewhere) == 0) {
    CPU_CLR(here, &elsewhere);
    if (CPU_COUNT(&elsewhere) > 0) {
      pthread_setaffinity_np(reading.native_handle(), sizeof elsewhere, &elsewhere);
    }
  }
  return reading;
}
