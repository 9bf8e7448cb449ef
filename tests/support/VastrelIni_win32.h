// Vastrel.ini in the folder of the Vastrel.dll this process loaded, for a test's length
// (Windows tests only).
#pragma once

#include "WindowsApi_win32.h"

#include <fstream>
#include <string>

class TIniFile {
  public:
    explicit TIniFile(const std::string& text) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(GetModuleHandleA("Vastrel.dll"), path, MAX_PATH);
        FPath = path;
        FPath = FPath.substr(0, FPath.find_last_of("\\/") + 1) + "Vastrel.ini";
        std::ofstream(FPath) << text;
    }
    ~TIniFile() { DeleteFileA(FPath.c_str()); }
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

  private:
    std::string FPath;
};
