/*
 * Runs a private dovecot instance. The constructor makes a temporary folder with run, state, home
 * and Maildir subfolders, and addMessage drops message files into Maildir/cur. start writes the
 * configuration and passwd file, spawns dovecot and probes it with a POP3 client until it greets.
 * stop sends SIGTERM, then SIGKILL if needed, using the shared spawn and waitExit helpers, which
 * runCurl also uses to run curl under a time limit. The destructor stops the process and removes
 * the folder, so everything set up lives only as long as the object.
 */
#include "tests/support/Pop3Dovecot.h"

#include "tests/support/FakeMailClient.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr const char *kDovecot = "/usr/sbin/dovecot";
constexpr const char *kCurl = "/usr/bin/curl";

/// Starts a program with its standard output and error into `output`. Returns its pid or -1.
pid_t spawn(const std::vector<std::string> &argv, const std::filesystem::path &output) {
    // Standard output goes to `output`, truncated on each spawn, and descriptor 2 is then made a
    // copy of 1, so both streams land in the same file in the order they are written.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // args[0] must be the program's full path, since posix_spawn does not search PATH; the child
    // inherits this process's environment.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

/// Waits for the process to end, at most `limit`. Returns its exit status, -1 on time-out.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so this polls every 5 ms
        // until the deadline; a waitpid failure, such as a pid that is no child of this process,
        // also gives -1.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // A process ended by a signal reports 128 plus the signal number: SIGTERM (15) gives 143,
        // which keeps -1 free for a time-out.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Account {
    std::string name;
    uid_t uid;
    gid_t gid;
};

// Without a passwd entry, the name falls back to the numeric uid and the group to this process's
// gid.
Account accountOf(uid_t uid) {
    const passwd *p = getpwuid(uid);
    return {p ? p->pw_name : std::to_string(uid), uid, p ? p->pw_gid : getgid()};
}

std::string groupName(gid_t gid) {
    const group *g = getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

} // namespace

std::optional<std::string> Pop3Dovecot::missingTools() {
    if (access(kDovecot, X_OK) != 0)
        return std::string(kDovecot) + " is not installed (Debian package dovecot-pop3d)";
    if (access(kCurl, X_OK) != 0)
        return std::string(kCurl) + " is not installed (Debian package curl)";
    return std::nullopt;
}

Pop3Dovecot::Pop3Dovecot(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexlo-dovecot-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a writable
    // string; on failure nothing has been made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    // The mail processes run as an unprivileged user, which must reach the Maildir.
    std::filesystem::permissions(m_dir, std::filesystem::perms(0755));
    // create_directories makes Maildir itself along with its three subfolders.
    for (const char *sub : {"run", "state", "home", "Maildir/cur", "Maildir/new", "Maildir/tmp"})
        std::filesystem::create_directories(m_dir / sub);
}

Pop3Dovecot::~Pop3Dovecot() {
    stop();
    // Errors from removing the folder are ignored, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void Pop3Dovecot::addMessage(const std::string &bytes) {
    ++m_messages;
    // Names grow with each call: the first message is 1001.vexlo:2, and the second 1002.vexlo:2,.
    // All names stay four digits long up to the 8999th message.
    std::ofstream out(m_dir / "Maildir/cur" / (std::to_string(1000 + m_messages) + ".vexlo:2,"),
                      std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Pop3Dovecot::writeConfig() {
    // Root may run dovecot's master and helpers, never its login or mail processes.
    const bool root = getuid() == 0;
    const Account self = accountOf(getuid());
    // As root, mail processes run under the ids given with the name nobody, and login processes
    // run as dovenull when that user exists, else as nobody. Otherwise every process runs as the
    // current user.
    const Account mail = root ? Account{"nobody", 65534, 65534} : self;
    const std::string login = !root ? self.name : getpwnam("dovenull") ? "dovenull" : "nobody";
    // lchown changes links themselves rather than their targets; the Maildir entries and the home
    // folder are handed to the mail ids so that the mail processes own them.
    if (root) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(m_dir / "Maildir"))
            lchown(entry.path().c_str(), mail.uid, mail.gid);
        for (const char *sub : {"Maildir", "home"})
            lchown((m_dir / sub).c_str(), mail.uid, mail.gid);
    }
    // One passwd-file line, user:{PLAIN}password, matching the scheme=PLAIN passdb written below.
    std::ofstream(m_dir / "passwd") << m_user << ":{PLAIN}" << m_password << "\n";
    const std::string d = m_dir.string();
    std::ofstream conf(m_dir / "dovecot.conf");
    // The runtime, state, log and mail paths all point into the temporary folder, and the
    // listener's port is the number held by the ReservedPort member.
    conf << "protocols = pop3\n"
         << "listen = 127.0.0.1\n"
         << "base_dir = " << d << "/run\n"
         << "state_dir = " << d << "/state\n"
         << "log_path = " << d << "/dovecot.log\n"
         << "ssl = no\n"
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = " << m_mechanisms << "\n"
         << "default_internal_user = " << self.name << "\n"
         << "default_internal_group = " << groupName(self.gid) << "\n"
         << "default_login_user = " << login << "\n"
         << "first_valid_uid = 0\n"
         << "mail_location = maildir:" << d << "/Maildir\n"
         << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d
         << "/passwd\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << mail.uid << " gid=" << mail.gid
         << " home=" << d
         << "/home\n}\n"
         // Processes kept and reused, so a session does not wait for new ones to start.
         // No chroot: an unprivileged instance cannot make one.
         << "service anvil {\n  chroot =\n}\n"
         << "service pop3-login {\n  chroot =\n  service_count = 0\n  process_min_avail = 1\n"
         << "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port() << "\n  }\n}\n"
         << "service pop3 {\n  service_count = 0\n  process_min_avail = 1\n}\n";
}

bool Pop3Dovecot::start(std::chrono::milliseconds limit) {
    // The configuration is written here rather than in the constructor, so that setAuthMechanisms
    // and addMessage calls made before start take effect, including the ownership changes made as
    // root.
    writeConfig();
    m_pid = spawn({kDovecot, "-F", "-c", (m_dir / "dovecot.conf").string()}, m_dir / "master.out");
    if (m_pid < 0) return false;
    FakeMailClient probe;
    // A failed probe leaves m_pid set, so stop or the destructor still ends the spawned dovecot.
    if (!probe.connect(port(), limit)) return false;
    const auto greeting = probe.readLine(limit);
    probe.send("QUIT\r\n");
    // Success needs a greeting line beginning with +OK within the limit; QUIT is sent either way,
    // and its reply is not read.
    return greeting && greeting->starts_with("+OK");
}

void Pop3Dovecot::stop() {
    // Only a pid from a successful spawn is signalled; resetting it at the end makes repeated
    // calls do nothing.
    if (m_pid < 0) return;
    kill(m_pid, SIGTERM);
    // SIGTERM gets up to 5 seconds to end the process before SIGKILL is sent, and the final reap
    // gets another 5 seconds.
    if (waitExit(m_pid, std::chrono::seconds(5)) < 0) {
        kill(m_pid, SIGKILL);
        waitExit(m_pid, std::chrono::seconds(5));
    }
    m_pid = -1;
}

std::string Pop3Dovecot::log() const {
    std::string all;
    // master.out comes first; a file that is missing adds nothing.
    for (const char *name : {"master.out", "dovecot.log"}) {
        std::ifstream in(m_dir / name, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// curl writes the body to outputFile, and its own messages go to outputFile with .err appended.
int runCurl(const std::vector<std::string> &arguments, const std::filesystem::path &outputFile,
            std::chrono::milliseconds limit) {
    std::vector<std::string> argv{kCurl, "--silent", "--show-error", "--output",
                                  outputFile.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(argv, outputFile.string() + ".err");
    if (pid < 0) return -1;
    const int status = waitExit(pid, limit);
    // On a time-out, the child is killed and reaped so that no zombie remains, and -1 is still
    // returned.
    if (status < 0) {
        kill(pid, SIGKILL);
        waitExit(pid, std::chrono::seconds(5));
    }
    return status;
}
