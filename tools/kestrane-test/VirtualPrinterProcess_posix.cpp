/*
 * Starts the virtual printer as a child process and takes the appearance of its link as the sign
 * that it is ready. The constructor returns only once the link leads to something, and otherwise
 * cleans up and throws. Stop ends the child first and then removes the folder that holds its link
 * and log.
 */
#include "VirtualPrinterProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform.h"

namespace kestrane::cli {

struct TVirtualPrinterProcess::TProcess {
    // -1 means there is no child to signal or wait for.
    pid_t Pid = -1;
};

TVirtualPrinterProcess::TVirtualPrinterProcess(const std::string& program,
                                               const std::string& transcript)
    : FProcess(std::make_unique<TProcess>()) {
    FFolder = MakeTempFolder("kestrane-test");
    if (FFolder.empty())
        throw std::runtime_error("cannot make a folder for the virtual printer");
    FLink = FFolder + "/printer";
    const std::string log = FFolder + "/vprinter.log";

    std::vector<std::string> args = {program, "--link", FLink, "--daemon"};
    if (!transcript.empty()) {
        args.push_back("--transcript");
        args.push_back(transcript);
    }
    // These pointers lead into the strings of args, so args must be complete before they are taken
    // and must not change until execvp.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    FProcess->Pid = fork();
    if (FProcess->Pid < 0)
        throw std::runtime_error("fork");
    if (FProcess->Pid == 0) {
        // The printer's own lines go to a file in its folder; the terminal shows ours.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // A bare name is looked for on PATH.
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the parent; 127 is the
        // shell's status for a command not found.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        // stat follows the link, so a link whose target is not there yet does not count.
        if (stat(FLink.c_str(), &st) == 0)
            return;
        int status = 0;
        // The child ended early and is now reaped. Its number may be given to another process, so
        // Stop must not signal it.
        if (waitpid(FProcess->Pid, &status, WNOHANG) == FProcess->Pid) {
            FProcess->Pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A constructor that throws gets no destructor call, so the child and folder are cleared here.
    Stop();
    throw std::runtime_error("the virtual printer did not start: " + program);
}

TVirtualPrinterProcess::~TVirtualPrinterProcess() {
    Stop();
}

void TVirtualPrinterProcess::Stop() {
    if (!FProcess)
        return;
    if (FProcess->Pid > 0) {
        kill(FProcess->Pid, SIGTERM);
        int status = 0;
        // Up to 250 waits of 20 ms, about 5 s, for an orderly end. If the child was reaped here,
        // the next waitpid returns -1 and SIGKILL is skipped.
        for (int i = 0; i < 250 && waitpid(FProcess->Pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(FProcess->Pid, &status, WNOHANG) == 0) {
            kill(FProcess->Pid, SIGKILL);
            waitpid(FProcess->Pid, &status, 0);
        }
        FProcess->Pid = -1;
    }
    if (!FFolder.empty()) {
        std::error_code ignored;
        // The error_code form is used because this also runs in the destructor, where an exception
        // would end the program.
        std::filesystem::remove_all(FFolder, ignored);
        FFolder.clear();
    }
}

}  // namespace kestrane::cli
