/* A Windows stand-in for the emulator programs, run through Wine by the tests. It records how it
   was started in "<its own path>.log", UTF-8 in text mode (lines end in CR LF):
     commandline <GetCommandLineW>
     folder <GetCurrentDirectoryW>
     arg <one line for each entry of the C runtime's wide argv, its own name first>
     open <the first bytes of argv[1] in hex, read through CreateFileW>
   or "open failed <GetLastError>" when argv[1] does not open, "open none" when there is no argv[1]
   or it is a switch (begins with "-"). The record is written aside and moved into place, so a
   reader sees it whole or not at all. Then, when "<its own path>.conf" says so, it behaves as an
   emulator would: "window <ms>" shows a top-level window for that long and ends; "fail <status>
   <text>" writes the text and a line end to standard error and exits with that status. */

#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#define FIRST_BYTES 16

static void writeline(FILE* out, const char* key, const wchar_t* text) {
  static char utf8[4 * 32768];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
  if (length <= 0) {
    utf8[0] = '\0';
  }
  fprintf(out, "%s %s\n", key, utf8);
}

static void writeopen(FILE* out, const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(out, "open failed %lu\n", (unsigned long)GetLastError());
    return;
  }
  unsigned char bytes[FIRST_BYTES];
  DWORD got = 0;
  if (!ReadFile(file, bytes, sizeof bytes, &got, NULL)) {
    got = 0;
  }
  CloseHandle(file);
  fputs("open ", out);
  for (DWORD i = 0; i < got; ++i) {
    fprintf(out, "%02x", bytes[i]);
  }
  fputs("\n", out);
}

static LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER || message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

static int showwindow(unsigned ms) {
  WNDCLASSW type = {0};
  type.lpfnWndProc = windowproc;
  type.hInstance = GetModuleHandleW(NULL);
  type.lpszClassName = L"winefake";
  if (!RegisterClassW(&type)) {
    return 2;
  }
  HWND window = CreateWindowExW(0, L"winefake", L"winefake", WS_OVERLAPPEDWINDOW, 0, 0, 160, 120,
                                NULL, NULL, type.hInstance, NULL);
  if (!window) {
    return 2;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetTimer(window, 1, ms, NULL);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  return 0;
}

/* What "<self>.conf" asks for after the record: 0 and nothing when there is no such file. */
static int behave(const wchar_t* self) {
  static wchar_t conf[32768];
  swprintf(conf, 32768, L"%ls.conf", self);
  FILE* in = _wfopen(conf, L"r");
  if (!in) {
    return 0;
  }
  char word[16] = {0};
  unsigned value = 0;
  static char text[1024];
  text[0] = '\0';
  const int got = fscanf(in, "%15s %u %1023[^\n]", word, &value, text);
  fclose(in);
  if (got >= 2 && strcmp(word, "window") == 0) {
    return showwindow(value);
  }
  if (got >= 2 && strcmp(word, "fail") == 0) {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    return (int)value;
  }
  return 2;
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t self[32768];
  DWORD length = GetModuleFileNameW(NULL, self, 32768 - 16);
  if (length == 0 || length >= 32768 - 16) {
    return 2;
  }
  static wchar_t log[32768];
  static wchar_t part[32768];
  swprintf(log, 32768, L"%ls.log", self);
  swprintf(part, 32768, L"%ls.log.part", self);

  FILE* out = _wfopen(part, L"w");
  if (!out) {
    return 2;
  }
  writeline(out, "commandline", GetCommandLineW());
  static wchar_t folder[32768];
  if (GetCurrentDirectoryW(32768, folder) == 0) {
    folder[0] = L'\0';
  }
  writeline(out, "folder", folder);
  for (int i = 0; i < argc; ++i) {
    writeline(out, "arg", argv[i]);
  }
  if (argc > 1 && argv[1][0] != L'-') {
    writeopen(out, argv[1]);
  } else {
    fputs("open none\n", out);
  }
  if (fclose(out) != 0) {
    return 2;
  }
  if (!MoveFileExW(part, log, MOVEFILE_REPLACE_EXISTING)) {
    return 2;
  }
  return behave(self);
}
