// Plays a USB printer's device node as a file in a private FUSE mount, with a socket pair carrying
// bytes between that file and the session. Written data is cut into transfers and pushed into the
// printer's socket end; answers come back through the same end into a queue that reads drain. One
// thread runs the poll loop and the FUSE callbacks, while plugging and unplugging happen under the
// shared lock and wake the loop through an eventfd. Each plug gets a new generation number, which
// tells files opened on an earlier plug from those of the present device.
#define FUSE_USE_VERSION 35
#include "line/UsbLine.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "line/Fd.h"

namespace vprinter {
namespace {

// The printer-class driver's write transfer.
constexpr size_t TransferSize = 8192;
// The printer's receive buffer: what the socket towards the session holds at least (the
// kernel doubles it and has a floor of its own).
constexpr int ReceiveBuffer = 2048;
// The root directory has inode 1 and the device file has RootIno + Generation, so the first plug's
// file is inode 2 and a later plug does not reuse it.
constexpr fuse_ino_t RootIno = FUSE_ROOT_ID;

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool NonBlocking(const fuse_file_info* fi) {
    return (fi->flags & O_NONBLOCK) != 0;
}

}  // namespace

// Everything below is guarded by Lock: the FUSE callbacks run on the line's thread with it
// held, the session's Plug and Unplug take it on theirs.
struct TUsbLine::TState {
    // Kept until Release, even after its device has gone; Generation ties it to one plug.
    struct TOpenFile {
        uint64_t Generation = 0;
        fuse_pollhandle* Poll = nullptr;
        std::vector<std::pair<fuse_req_t, size_t>> HeldReads;  // blocking reads, with sizes
        fuse_req_t HeldWrite = nullptr;                        // a blocking write
        std::string WriteData;
        size_t WriteDone = 0;
        bool WriteStarted = false;  // its first transfer went to the printer
    };

    TState(const std::string& devRoot, const std::string& sysRoot, TUsbIdentity identity)
        : Sysfs(devRoot, sysRoot, std::move(identity)) {}

    std::mutex Lock;
    TUsbSysfs Sysfs;
    fuse_session* Session = nullptr;
    std::string MountDir;
    // An eventfd in Run's poll set; writing to it makes the loop take notice of Stop or of sockets
    // changed by Plug and Unplug.
    TFd Wake;
    std::thread Thread;
    bool Stop = false;

    // The device now: a generation per plug; 0 before the first.
    uint64_t Generation = 0;
    bool Plugged = false;
    int Number = -1;
    TFd SessionEnd;
    TFd PrinterEnd;
    uint64_t User = 0;  // the file that has the device open
    // The one transfer under way: bytes before TransferDone are in the socket. WriteComplete stays
    // false until the rest has followed, and holds back further writes meanwhile.
    std::string Transfer;
    size_t TransferDone = 0;
    bool WriteComplete = true;
    size_t LastChunk = 0;
    std::deque<uint8_t> Answers;

    std::map<uint64_t, TOpenFile> Files;
    // Starts at 1 because User is 0 when nobody has the device open, so Find(User) then gives
    // null.
    uint64_t NextFh = 1;
    std::vector<fuse_req_t> Interrupted;

    std::string FileName(uint64_t generation) const {
        return "lp" + std::to_string(Number) + "-" + std::to_string(generation);
    }
    bool Alive(const TOpenFile& file) const { return Plugged && file.Generation == Generation; }
    TOpenFile* Find(uint64_t fh) {
        auto it = Files.find(fh);
        return it == Files.end() ? nullptr : &it->second;
    }

    static void Attr(fuse_ino_t ino, struct stat& st) {
        st = {};
        st.st_ino = ino;
        st.st_nlink = ino == RootIno ? 2 : 1;
        st.st_mode = ino == RootIno ? (S_IFDIR | 0755) : (S_IFREG | 0660);
        st.st_uid = ::getuid();
        st.st_gid = ::getgid();
    }

    // A poll handle serves one notification here: it is destroyed afterwards, and a new one comes
    // when the caller polls again.
    void WakeUp(TOpenFile& file) {
        if (file.Poll != nullptr) {
            fuse_lowlevel_notify_poll(file.Poll);
            fuse_pollhandle_destroy(file.Poll);
            file.Poll = nullptr;
        }
    }

    // A gone device reports hang-up along with writable, so a caller waiting for either direction
    // wakes and then gets ENODEV from its read or write.
    unsigned PollMask(const TOpenFile& file) const {
        if (!Alive(file)) {
            return POLLHUP | POLLOUT | POLLWRNORM;
        }
        unsigned mask = 0;
        if (!Answers.empty()) {
            mask |= POLLIN | POLLRDNORM;
        }
        if (WriteComplete) {
            mask |= POLLOUT | POLLWRNORM;
        }
        return mask;
    }

    static void OnInterrupt(fuse_req_t req, void* data) {
        // Called inside the session's processing, on the line's thread with Lock held.
        static_cast<TState*>(data)->Interrupted.push_back(req);
    }

    // libfuse may call OnInterrupt from within this registration when the interrupt came first.
    // That callback only queues the request, so the caller can finish its own bookkeeping before
    // ReplyInterrupted answers it.
    void Hold(fuse_req_t req) { fuse_req_interrupt_func(req, &TState::OnInterrupt, this); }

    // Requests held for a caller that gave up (a signal) end with EINTR.
    void ReplyInterrupted() {
        // A request that was already answered is in neither HeldReads nor HeldWrite and falls
        // through without a second reply.
        for (fuse_req_t req : Interrupted) {
            for (auto& [fh, file] : Files) {
                auto& reads = file.HeldReads;
                auto it = std::find_if(reads.begin(), reads.end(),
                                       [req](const auto& held) { return held.first == req; });
                if (it != reads.end()) {
                    reads.erase(it);
                    fuse_reply_err(req, EINTR);
                }
                if (file.HeldWrite == req) {
                    file.HeldWrite = nullptr;
                    // Bytes already handed to the printer count, as a short write.
                    if (file.WriteDone > 0) {
                        fuse_reply_write(req, file.WriteDone);
                    } else {
                        fuse_reply_err(req, EINTR);
                    }
                }
            }
        }
        Interrupted.clear();
    }

    // Hands one transfer to the printer.
    void Submit(const uint8_t* data, size_t size) {
        // The copy lets the FUSE buffer be reused once the callback returns. Callers must find
        // WriteComplete true first, since a transfer still under way would be overwritten.
        Transfer.assign(reinterpret_cast<const char*>(data), size);
        TransferDone = 0;
        WriteComplete = false;
        LastChunk = size;
        Push();
    }

    // Moves the transfer into the printer as far as it takes it; completes it when it is in.
    void Push() {
        while (!WriteComplete && PrinterEnd.Valid() && TransferDone < Transfer.size()) {
            const ssize_t n = ::send(PrinterEnd.Get(), Transfer.data() + TransferDone,
                                     Transfer.size() - TransferDone, MSG_NOSIGNAL | MSG_DONTWAIT);
            // A full socket ends up here. The rest stays in Transfer, and Run polls for POLLOUT
            // and calls again.
            if (n <= 0) {
                return;
            }
            TransferDone += static_cast<size_t>(n);
        }
        if (WriteComplete || TransferDone < Transfer.size()) {
            return;
        }
        WriteComplete = true;
        Transfer.clear();
        TOpenFile* file = Find(User);
        if (file == nullptr) {
            return;
        }
        if (file->HeldWrite != nullptr) {
            // WriteStarted is false when the transfer that just ended belonged to an earlier
            // write, whose bytes must not count towards this one. A blocking write of 20000 bytes
            // goes as 8192, 8192 and 3616, with WriteDone at 8192, 16384 and 20000 as each
            // completes.
            if (file->WriteStarted) {
                file->WriteDone += LastChunk;
            }
            file->WriteStarted = true;
            if (file->WriteDone < file->WriteData.size()) {
                const size_t chunk =
                    std::min(TransferSize, file->WriteData.size() - file->WriteDone);
                // Submit calls Push again, so transfers that fit the socket one after another nest
                // here; the reply is left to the innermost call.
                Submit(reinterpret_cast<const uint8_t*>(file->WriteData.data()) + file->WriteDone,
                       chunk);
                return;
            }
            fuse_reply_write(file->HeldWrite, file->WriteData.size());
            file->HeldWrite = nullptr;
            file->WriteData.clear();
        }
        WakeUp(*file);
    }

    // Takes the session's answers and gives them to waiting readers.
    void TakeAnswers() {
        if (!PrinterEnd.Valid()) {
            return;
        }
        uint8_t buffer[512];
        for (;;) {
            const ssize_t n = ::recv(PrinterEnd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            Answers.insert(Answers.end(), buffer, buffer + n);
        }
        // Answers that arrive while nobody has the device open stay queued for the next opener,
        // until an unplug clears them.
        TOpenFile* file = Find(User);
        if (file == nullptr || Answers.empty()) {
            return;
        }
        // The oldest read is served first and takes what is there without waiting to be filled:
        // with 3 bytes queued, two reads of 2 get 2 and 1.
        while (!file->HeldReads.empty() && !Answers.empty()) {
            auto [req, size] = file->HeldReads.front();
            file->HeldReads.erase(file->HeldReads.begin());
            ReplyAnswers(req, size);
        }
        WakeUp(*file);
    }

    void ReplyAnswers(fuse_req_t req, size_t size) {
        const size_t n = std::min(size, Answers.size());
        std::vector<uint8_t> bytes(Answers.begin(), Answers.begin() + static_cast<ptrdiff_t>(n));
        Answers.erase(Answers.begin(), Answers.begin() + static_cast<ptrdiff_t>(n));
        fuse_reply_buf(req, reinterpret_cast<const char*>(bytes.data()), n);
    }

    // Every open file of the device that is gone fails from now on.
    void Disconnect() {
        for (auto& [fh, file] : Files) {
            if (file.Generation != Generation) {
                continue;
            }
            for (const auto& [req, size] : file.HeldReads) {
                fuse_reply_err(req, ENODEV);
            }
            file.HeldReads.clear();
            if (file.HeldWrite != nullptr) {
                fuse_reply_err(file.HeldWrite, ENODEV);
                file.HeldWrite = nullptr;
            }
            WakeUp(file);
        }
        Plugged = false;
        User = 0;
        // Bytes that had not reached the socket are lost with the device, and WriteComplete goes
        // back to true so the next plug starts ready for a write.
        Transfer.clear();
        WriteComplete = true;
        Answers.clear();
        SessionEnd.Reset();
        PrinterEnd.Reset();
        Sysfs.Unplug();
    }

    // Expects no device to be plugged. The sockets stay in locals and Generation is raised only
    // after Sysfs.Plug succeeds, so a throw closes both sockets and leaves the state unplugged.
    void Connect(int number) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
            Fail(errno, "socketpair");
        }
        TFd session(pair[0]);
        TFd printer(pair[1]);
        const int size = ReceiveBuffer;
        ::setsockopt(printer.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        const int previous = Number;
        // FileName reads Number, so it has to be set before the path is built and put back when
        // Sysfs.Plug throws.
        Number = number;
        const uint64_t generation = Generation + 1;
        try {
            Sysfs.Plug(number, MountDir + "/" + FileName(generation));
        } catch (...) {
            Number = previous;
            throw;
        }
        Generation = generation;
        Plugged = true;
        SessionEnd = std::move(session);
        PrinterEnd = std::move(printer);
    }

    // --- the FUSE operations, on the line's thread with Lock held ---

    void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
        if (parent != RootIno || !Plugged || FileName(Generation) != name) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        // The timeouts stay zero, so the kernel looks the name up again each time and notices that
        // a plug has ended.
        fuse_entry_param entry{};
        entry.ino = RootIno + Generation;
        Attr(entry.ino, entry.attr);
        fuse_reply_entry(req, &entry);
    }

    void GetAttr(fuse_req_t req, fuse_ino_t ino) {
        struct stat st {};
        Attr(ino, st);
        fuse_reply_attr(req, &st, 0);
    }

    void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
        if (ino == RootIno) {
            fuse_reply_err(req, EISDIR);
            return;
        }
        // A path resolved before a replug leads to the old inode and gets ENODEV.
        if (!Plugged || ino - RootIno != Generation) {
            fuse_reply_err(req, ENODEV);
            return;
        }
        if (User != 0) {
            fuse_reply_err(req, EBUSY);
            return;
        }
        const uint64_t fh = NextFh++;
        Files[fh].Generation = Generation;
        User = fh;
        fi->fh = fh;
        // Direct I/O bypasses the page cache, so each read asks for fresh answers and a caller's
        // write is not gathered up there.
        fi->direct_io = 1;
        fi->nonseekable = 1;
        fi->keep_cache = 0;
        fuse_reply_open(req, fi);
    }

    void Release(fuse_req_t req, fuse_file_info* fi) {
        if (TOpenFile* file = Find(fi->fh)) {
            if (file->Poll != nullptr) {
                fuse_pollhandle_destroy(file->Poll);
            }
            Files.erase(fi->fh);
        }
        // A file of an earlier plug must not clear User, which may already name a newer open. An
        // unfinished transfer stays: its bytes still go to the printer after the close.
        if (User == fi->fh) {
            User = 0;
        }
        fuse_reply_err(req, 0);
    }

    void Write(fuse_req_t req, const char* data, size_t size, fuse_file_info* fi) {
        TOpenFile* file = Find(fi->fh);
        if (file == nullptr || !Alive(*file)) {
            fuse_reply_err(req, ENODEV);
            return;
        }
        // A non-blocking write is turned away while a transfer is under way, and so is a second
        // write on a file that already holds one, since HeldWrite has room for one request.
        if (file->HeldWrite != nullptr || !WriteComplete) {
            if (NonBlocking(fi) || file->HeldWrite != nullptr) {
                fuse_reply_err(req, EAGAIN);
                return;
            }
        }
        if (NonBlocking(fi)) {
            // The reply does not wait for the transfer to go in, so only one is taken: of 10000
            // bytes 8192 are accepted, and the caller writes the other 1808 once poll reports
            // writable.
            const size_t chunk = std::min(size, TransferSize);
            Submit(reinterpret_cast<const uint8_t*>(data), chunk);
            fuse_reply_write(req, chunk);
            return;
        }
        // Blocking: the write waits for every transfer it takes, the first one behind the
        // transfer still under way (a non-blocking write's).
        file->HeldWrite = req;
        file->WriteData.assign(data, size);
        file->WriteDone = 0;
        // True when the first transfer starts right below, false when it must queue; Push uses
        // this to tell whose bytes have finished.
        file->WriteStarted = WriteComplete;
        Hold(req);
        // Submit may finish the write and reply within this call, so HeldWrite and the counters
        // have to be set by now.
        if (WriteComplete) {
            Submit(reinterpret_cast<const uint8_t*>(file->WriteData.data()),
                   std::min(size, TransferSize));
        }
    }

    void Read(fuse_req_t req, size_t size, fuse_file_info* fi) {
        TOpenFile* file = Find(fi->fh);
        if (file == nullptr || !Alive(*file)) {
            fuse_reply_err(req, ENODEV);
            return;
        }
        // Fetches what the session wrote since the last round, so a non-blocking read does not
        // report EAGAIN with an answer waiting in the socket.
        TakeAnswers();
        if (!Answers.empty()) {
            ReplyAnswers(req, size);
            return;
        }
        if (NonBlocking(fi)) {
            fuse_reply_err(req, EAGAIN);
            return;
        }
        file->HeldReads.emplace_back(req, size);
        Hold(req);
    }

    void Poll(fuse_req_t req, fuse_file_info* fi, fuse_pollhandle* ph) {
        TOpenFile* file = Find(fi->fh);
        if (file == nullptr) {
            if (ph != nullptr) {
                fuse_pollhandle_destroy(ph);
            }
            fuse_reply_poll(req, POLLHUP);
            return;
        }
        if (ph != nullptr) {
            // A poll may bring a fresh handle, which this code then has to destroy; the older one
            // goes and only the newest is notified.
            if (file->Poll != nullptr) {
                fuse_pollhandle_destroy(file->Poll);
            }
            file->Poll = ph;
        }
        if (Alive(*file)) {
            TakeAnswers();
        }
        fuse_reply_poll(req, PollMask(*file));
    }

    void Run();
};

namespace {

TUsbLine::TState* StateOf(fuse_req_t req) {
    return static_cast<TUsbLine::TState*>(fuse_req_userdata(req));
}

const fuse_lowlevel_ops& Operations() {
    static const fuse_lowlevel_ops Ops = [] {
        fuse_lowlevel_ops o{};
        o.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
            StateOf(req)->Lookup(req, parent, name);
        };
        o.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
            StateOf(req)->GetAttr(req, ino);
        };
        o.open = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
            StateOf(req)->Open(req, ino, fi);
        };
        o.release = [](fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
            StateOf(req)->Release(req, fi);
        };
        o.write = [](fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t,
                     fuse_file_info* fi) { StateOf(req)->Write(req, data, size, fi); };
        o.read = [](fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info* fi) {
            StateOf(req)->Read(req, size, fi);
        };
        o.poll = [](fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
            StateOf(req)->Poll(req, fi, ph);
        };
        return o;
    }();
    return Ops;
}

}  // namespace

void TUsbLine::TState::Run() {
    fuse_buf buffer{};
    std::unique_lock lock(Lock);
    while (!Stop && !fuse_session_exited(Session)) {
        // Interrupted requests go first: a write given up is taken off before Push could feed its
        // next transfer.
        ReplyInterrupted();
        Push();
        TakeAnswers();
        std::vector<pollfd> fds = {{Wake.Get(), POLLIN, 0}, {fuse_session_fd(Session), POLLIN, 0}};
        if (PrinterEnd.Valid()) {
            // POLLOUT is asked for only while a transfer is unfinished; an idle socket is usually
            // writable and would make this loop spin.
            const short events = WriteComplete ? POLLIN : (POLLIN | POLLOUT);
            fds.push_back({PrinterEnd.Get(), events, 0});
        }
        // Plug and Unplug may change the sockets while this waits: the revents of the socket
        // are never used, each round just moves what it can on the sockets of now.
        lock.unlock();
        const int n = ::poll(fds.data(), fds.size(), -1);
        lock.lock();
        if (n < 0) {
            continue;  // EINTR
        }
        if (fds[0].revents != 0) {
            // Reading resets the eventfd's counter; otherwise poll would return at once in every
            // round.
            uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t r = ::read(Wake.Get(), &ignored, sizeof ignored);
        }
        if (Stop) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            // The callbacks run from here with Lock held. libfuse allocates the buffer's memory on
            // first use and reuses it, so it is freed once, after the loop.
            const int got = fuse_session_receive_buf(Session, &buffer);
            if (got > 0) {
                fuse_session_process_buf(Session, &buffer);
            } else if (got < 0 && got != -EINTR && got != -EAGAIN) {
                break;  // unmounted from outside
            }
        }
    }
    std::free(buffer.mem);
}

TUsbLine::TUsbLine(const std::string& devRoot, const std::string& sysRoot, int number,
                   TUsbIdentity identity)
    : FState(std::make_unique<TState>(devRoot, sysRoot, std::move(identity))) {
    if (const std::string why = Unavailable(); !why.empty()) {
        Fail(ENODEV, why);
    }
    // The file that plays the device node lives in a mount of its own beside the nodes.
    std::string pattern = FState->Sysfs.DevRoot() + "/.kestrane-vprinter-usb-" +
                          std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail(errno, "mkdtemp " + pattern);
    }
    FState->MountDir = pattern;
    std::vector<std::string> argStrings = {"kestrane-vprinter", "-o",
                                           "fsname=kestrane-vprinter,subtype=usblp"};
    if (::geteuid() == 0) {
        // Any user may open it, as far as its mode lets them, like a node in /dev.
        argStrings.back() += ",allow_other,default_permissions";
    }
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    FState->Session =
        fuse_session_new(&args, &Operations(), sizeof(fuse_lowlevel_ops), FState.get());
    fuse_opt_free_args(&args);
    if (FState->Session == nullptr ||
        fuse_session_mount(FState->Session, FState->MountDir.c_str()) != 0) {
        if (FState->Session != nullptr) {
            fuse_session_destroy(FState->Session);
        }
        ::rmdir(FState->MountDir.c_str());
        Fail(ENODEV, "cannot mount FUSE on " + FState->MountDir);
    }
    FState->Wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The destructor does not run for a constructor that throws, so the mount and its directory
    // are taken down here. The thread starts last and needs no stopping on this path.
    try {
        std::lock_guard lock(FState->Lock);
        FState->Connect(number);
    } catch (...) {
        fuse_session_unmount(FState->Session);
        fuse_session_destroy(FState->Session);
        ::rmdir(FState->MountDir.c_str());
        throw;
    }
    FState->Thread = std::thread([state = FState.get()] { state->Run(); });
}

TUsbLine::~TUsbLine() {
    {
        std::lock_guard lock(FState->Lock);
        // Stop is set under Lock and followed by the wake-up, so Run sees it even when it is
        // waiting in poll.
        FState->Stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FState->Wake.Get(), &one, sizeof one);
    }
    FState->Thread.join();
    {
        // With the thread gone, requests still held are answered here, and leftover poll handles
        // destroyed, before the session they belong to goes.
        std::lock_guard lock(FState->Lock);
        if (FState->Plugged) {
            FState->Disconnect();
        }
        FState->ReplyInterrupted();
        for (auto& [fh, file] : FState->Files) {
            if (file.Poll != nullptr) {
                fuse_pollhandle_destroy(file.Poll);
                file.Poll = nullptr;
            }
        }
    }
    fuse_session_unmount(FState->Session);
    fuse_session_destroy(FState->Session);
    ::rmdir(FState->MountDir.c_str());
}

// Gives the reason why no mount can be made, or an empty text when both checks pass. libfuse
// mounts directly as root and goes through fusermount3 otherwise, hence the second test.
std::string TUsbLine::Unavailable() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::string("FUSE is not available here: /dev/fuse: ") + std::strerror(errno);
    }
    ::close(fd);
    if (::geteuid() != 0 && ::access("/usr/bin/fusermount3", X_OK) != 0 &&
        ::access("/bin/fusermount3", X_OK) != 0) {
        return "FUSE is not available here: not root, and no fusermount3 to mount as a user";
    }
    return {};
}

// The descriptor is replaced by every plug and is -1 while unplugged, so callers must ask again
// after Plug or Unplug. It stays owned by this class.
int TUsbLine::SessionFd() const {
    std::lock_guard lock(FState->Lock);
    return FState->SessionEnd.Get();
}

bool TUsbLine::Plugged() const {
    std::lock_guard lock(FState->Lock);
    return FState->Plugged;
}

int TUsbLine::Number() const {
    std::lock_guard lock(FState->Lock);
    return FState->Number;
}

// Passes the number of the latest plug, which Unplug leaves in place.
std::string TUsbLine::DevicePath() const {
    std::lock_guard lock(FState->Lock);
    return FState->Sysfs.NodePath(FState->Number);
}

std::string TUsbLine::ClassPath() const {
    std::lock_guard lock(FState->Lock);
    return FState->Sysfs.ClassPath(FState->Number);
}

void TUsbLine::Unplug() {
    std::lock_guard lock(FState->Lock);
    if (FState->Plugged) {
        FState->Disconnect();
    }
    // Run may be waiting on the socket just closed; the wake-up makes it build its poll set anew.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FState->Wake.Get(), &one, sizeof one);
}

void TUsbLine::Plug(int number) {
    std::lock_guard lock(FState->Lock);
    // Plugging over a plugged device pulls it first: files open on it fail with ENODEV and do not
    // carry over, even under the same number.
    if (FState->Plugged) {
        FState->Disconnect();
    }
    FState->Connect(number);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FState->Wake.Get(), &one, sizeof one);
}

}  // namespace vprinter
