#include "app/programoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "windows/buildinfo.h"

namespace {

struct qtoption {
  const char* name;
  const char* valuename;  // empty for a switch
  const char* description;
};

// The options that QGuiApplication and QApplication take from the command line themselves.
constexpr qtoption kQtOptions[] = {
    {"platform", "name[:options]", "Platform plug-in to use, such as xcb, wayland or offscreen."},
    {"platformpluginpath", "path", "Folder to load platform plug-ins from."},
    {"platformtheme", "name", "Platform theme to use."},
    {"plugin", "plugin", "Additional plug-in to load."},
    {"qwindowgeometry", "geometry", "Geometry of the main window."},
    {"qwindowicon", "icon", "Icon of the main window."},
    {"qwindowtitle", "title", "Title of the main window."},
    {"reverse", "", "Lays out right to left."},
    {"session", "session", "Session to restore."},
    {"display", "hostname:screen", "X display to use."},
    {"geometry", "geometry", "Geometry of the main window (X11)."},
    {"style", "style", "Widget style to use."},
    {"stylesheet", "file", "Style sheet to apply."},
    {"widgetcount", "", "Reports the widgets left at the end."},
    {"qmljsdebugger", "port", "QML debugger settings."},
};

void buildparser(QCommandLineParser& parser, bool showqtoptions) {
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  // Qt's own options are single-dash words, as in "-platform offscreen".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addVersionOption();
  for (const qtoption& entry : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(entry.name),
                              QString::fromLatin1(entry.description),
                              QString::fromLatin1(entry.valuename));
    if (!showqtoptions) {
      option.setFlags(QCommandLineOption::HiddenFromHelp);
    }
    parser.addOption(option);
  }
  parser.addPositionalArgument(
      QStringLiteral("PATH"),
      QStringLiteral("A folder of images to show, or an image to select in its folder."),
      QStringLiteral("[PATH]"));
}

void print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
}

// The help text names the program as it was called, which only an application object knows; a
// core one needs no display.
void printhelp(int argc, char** argv, bool showqtoptions) {
  QCoreApplication core(argc, argv);
  QCommandLineParser parser;
  buildparser(parser, showqtoptions);
  print(stdout, parser.helpText());
}

// The PATH as the bytes it was given in, since a name that is not UTF-8 does not survive the
// parser's text: the last word that reads as the parsed PATH, which is the PATH itself unless an
// option's value after it reads the same.
std::string positionalbytes(int argc, char** argv, const QStringList& arguments,
                            const QString& positional) {
  for (int i = argc - 1; i > 0; --i) {
    if (arguments[i] == positional) {
      return argv[i];
    }
  }
  return positional.toStdString();
}

// Where the options end as the parser reads them: the index of the first "--" that is not an
// option's value, else `argc`.
int optionsend(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") {
      return i;
    }
    const std::size_t start = word.find_first_not_of('-');
    if (start == 0 || start == std::string_view::npos) {
      continue;  // no option: a PATH, or dashes alone
    }
    const std::string_view name = word.substr(start);
    const bool takesvalue =
        name.find('=') == std::string_view::npos &&
        std::any_of(std::begin(kQtOptions), std::end(kQtOptions),
                    [name](const qtoption& o) { return *o.valuename != '\0' && name == o.name; });
    if (takesvalue) {
      ++i;
    }
  }
  return argc;
}

}  // namespace

programoptions readprogramoptions(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("tovix-loader"));
  QCoreApplication::setApplicationVersion(QString::fromUtf8(kVersion));
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }

  QCommandLineParser parser;
  buildparser(parser, false);
  programoptions request;
  request.qtargc = optionsend(argc, argv);
  QString error;
  if (!parser.parse(arguments)) {
    error = parser.errorText();
  } else if (parser.positionalArguments().size() > 1) {
    error = QStringLiteral("Too many arguments: one PATH at most.");
  }
  if (!error.isEmpty()) {
    print(stderr,
          QCoreApplication::applicationName() + QStringLiteral(": ") + error + QLatin1Char('\n'));
    request.exitstatus = 2;
  } else if (parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("help"))) {
    printhelp(argc, argv, parser.isSet(QStringLiteral("help-all")));
    request.exitstatus = 0;
  } else if (parser.isSet(QStringLiteral("version"))) {
    print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    request.exitstatus = 0;
  } else if (!parser.positionalArguments().isEmpty()) {
    request.path =
        positionalbytes(argc, argv, arguments, parser.positionalArguments().constFirst());
  }
  return request;
}
