#pragma once

#include <string>

// The system's text for the error number `error`, in English whatever the locale: the launcher's
// own texts around it are English, so a reason inside them is too. Safe from any thread.
std::string systemreason(int error);
