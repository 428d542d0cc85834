/*
 * Runs a small DNS responder on UDP port 53 of a randomly chosen 127.x.y.z address, served by one
 * background thread per instance. The constructor binds the socket and starts serve(). serve()
 * waits on the socket and a stop pipe, parses a datagram's single question, records it under the
 * mutex and sends the reply built by answer(). The test thread reads that record through
 * questions() and asked_about() while serve() keeps appending to it. The destructor writes to the
 * pipe and joins the thread before closing descriptors. use_only_this_resolver points the calling
 * thread's private mount namespace at such a server.
 */
#include "dns_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace pelka::standin {

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;
constexpr uint8_t kNxDomain = 3;
constexpr size_t kHeaderBytes = 12;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xff);
}

// The question of a query: its name (labels joined by dots) and where the
// question section ends. Compressed names do not occur in questions.
bool read_question(const uint8_t* p, size_t n, DnsQuestion& q, size_t& end) {
    // A query must carry exactly one question (header bytes 4 and 5), and its name starts right
    // after the 12-byte header. For example, labels 'a' and 'bc' take 1+1+1+2+1 = 6 bytes, so end
    // = 12 + 6 + 4 = 22.
    if (n < kHeaderBytes || be16(p + 4) != 1) return false;
    size_t at = kHeaderBytes;
    std::string name;
    for (;;) {
        if (at >= n) return false;
        uint8_t len = p[at++];
        if (len == 0) break;
        // Lengths above 63 are rejected, which also turns away compression pointers, since their
        // top two bits make them at least 192.
        if (len > 63 || at + len > n) return false;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(p + at), len);
        at += len;
    }
    // Type and class take four bytes; the class is skipped without being checked.
    if (at + 4 > n) return false;
    q.name = lower(name);
    q.type = be16(p + at);
    end = at + 4;
    return true;
}

}  // namespace

struct DnsStandin::Impl {
    std::string known;
    std::string address;
    int fd = -1;
    int stop[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex m;
    std::vector<DnsQuestion> asked;

    std::string answer(const uint8_t* query, size_t question_end, const DnsQuestion& q) {
        // The reply starts as a copy of the query's header and question, so the ID and question
        // match what the client sent.
        std::string out(reinterpret_cast<const char*>(query), question_end);
        const bool known_name = q.name == known;
        // Response, recursion available; the query's opcode and RD bit are kept.
        out[2] = static_cast<char>(0x80 | (query[2] & 0x79));
        // Response code 0 for the known name and NXDOMAIN for every other name. A known name asked
        // with a type other than A gets code 0 and no answer record.
        out[3] = static_cast<char>(0x80 | (known_name ? 0 : kNxDomain));
        // Bytes 6 to 11 hold the answer, authority and additional counts; the question count of 1
        // is kept from the query.
        out[6] = out[7] = out[8] = out[9] = out[10] = out[11] = 0;  // no other sections
        if (known_name && q.type == kTypeA) {
            out[7] = 1;
            // A compression pointer to offset 12, where the question's name begins.
            put16(out, 0xc000 | kHeaderBytes);  // the name of the question
            put16(out, kTypeA);
            put16(out, kClassIn);
            // The 32-bit TTL is written as two 16-bit zeros.
            put16(out, 0);
            put16(out, 0);  // TTL 0: nobody keeps it
            put16(out, 4);
            out += std::string("\x7f\x00\x00\x01", 4);
        }
        return out;
    }

    void serve() {
        uint8_t buf[1500];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // A byte on the stop pipe, written by the destructor, ends the thread.
            if (fds[1].revents) return;
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            ssize_t n =
                ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
            if (n <= 0) continue;
            DnsQuestion q;
            size_t end = 0;
            // Datagrams that fail to parse are dropped and get no reply.
            if (!read_question(buf, static_cast<size_t>(n), q, end)) continue;
            {
                // The question is recorded before the reply goes out, so a test that sees its
                // lookup finish also finds the question in questions().
                std::lock_guard lk(m);
                asked.push_back(q);
            }
            std::string reply = answer(buf, end, q);
            (void)::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           from_len);
        }
    }
};

DnsStandin::DnsStandin(std::string known_name) : impl_(std::make_unique<Impl>()) {
    impl_->known = lower(std::move(known_name));
    // On this failure, and on every failure below, fd stays -1 and no thread starts, so ok()
    // reports false.
    if (::pipe2(impl_->stop, O_CLOEXEC) != 0) return;
    // A loopback address of its own: port 53 of 127.0.0.1 may be taken.
    std::random_device rd;
    for (int attempt = 0; attempt < 20 && impl_->fd < 0; ++attempt) {
        const std::string address = "127." + std::to_string(1 + rd() % 250) + "." +
                                    std::to_string(rd() % 256) + "." +
                                    std::to_string(1 + rd() % 250);
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(53);
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            impl_->fd = fd;
            impl_->address = address;
        } else {
            ::close(fd);
        }
    }
    if (impl_->fd >= 0) impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

// The thread is joined before the socket is closed, so serve() never polls a closed descriptor.
DnsStandin::~DnsStandin() {
    if (impl_->thread.joinable()) {
        (void)::write(impl_->stop[1], "x", 1);
        impl_->thread.join();
    }
    if (impl_->fd >= 0) ::close(impl_->fd);
    for (int fd : impl_->stop)
        if (fd >= 0) ::close(fd);
}

bool DnsStandin::ok() const {
    return impl_->fd >= 0;
}

std::string DnsStandin::address() const {
    return impl_->address;
}

std::vector<DnsQuestion> DnsStandin::questions() const {
    std::lock_guard lk(impl_->m);
    return impl_->asked;
}

size_t DnsStandin::asked_about(const std::string& name) const {
    // Matching is by exact lower-cased name and ignores the type, so 'A.B' counts every question
    // about 'a.b'.
    const std::string want = lower(name);
    std::lock_guard lk(impl_->m);
    return static_cast<size_t>(std::count_if(impl_->asked.begin(), impl_->asked.end(),
                                             [&](const DnsQuestion& q) { return q.name == want; }));
}

void DnsStandin::clear() {
    std::lock_guard lk(impl_->m);
    impl_->asked.clear();
}

Result<void> use_only_this_resolver(const std::string& server, const std::string& scratch_dir) {
    auto failed = [](const std::string& what) { return Error(what + ": " + std::strerror(errno)); };
    const std::string resolv = scratch_dir + "/resolv.conf";
    const std::string nsswitch = scratch_dir + "/nsswitch.conf";
    std::ofstream(resolv) << "nameserver " << server << "\noptions attempts:1\n";
    std::ofstream(nsswitch) << "hosts: files dns\n";
    // Only this thread (and what it starts) enters the namespace.
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare");
    // Mounts are first made private recursively, so the bind mounts below stay inside this
    // namespace and do not propagate to the parent.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the mounts private");
    if (::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return failed("bind-mounting resolv.conf");
    if (::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        return failed("bind-mounting nsswitch.conf");
    return ok();
}

}  // namespace pelka::standin
