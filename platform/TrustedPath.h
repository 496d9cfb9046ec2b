#pragma once
// Whether another local user could choose what a path leads to. The path is
// walked as the kernel resolves it (one name at a time, a link's text taken
// in its place, ".." after the links before it), never by its text alone,
// and every step is held to one rule: a link on the way belongs to root or
// to this station's user; a folder on the way belongs to them and no one
// else may write it, or, where others may, it has the sticky bit (a shared
// /tmp on the way is fine: no one but its owner may rename or remove a
// name in it). The folder that holds what the path leads to, or the folder
// a folder's path leads to, is one the station writes into, makes names
// in, takes locks in or starts programs from: it belongs to root or this
// user and no one else may write it, sticky bit or not. A name missing on
// the way, wherever it is, is one another user may make where they may
// write the folder it would be made in. "May write" reads a folder's ACL
// entries as entries (its mode's group bits are then their mask). So neither a link
// nor a folder another user may change decides what the station runs or
// writes, and no name in the station's own folders is theirs to make. The
// walk holds a descriptor of what it reached, so what was checked is what
// is used.
#include <sys/stat.h>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A command that mends a refusal, its paths quoted to run as pasted, and
// what it asks of whoever pastes it.
struct Mend {
  std::string command;
  // Only root may run it at this station: it changes the owner, mode or ACL
  // entries of what this station's user does not own (only its owner and
  // root may), or makes or removes names where that user may not.
  bool asRoot = false;
  // When to run it, where not at once: a mend that gives another user's
  // file, folder or link to the station says to look at it first
  // (kCheckedFirst), as what they put there becomes the station's.
  std::string when;
  bool Empty() const { return command.empty(); }
};
inline constexpr const char* kCheckedFirst = "once what it holds is known to be this station's";
// Whether only root may change the owner, mode or ACL entries of `st` when
// this station's user pastes the mend: where that user does not own it.
bool OnlyRootMayChange(const struct stat& st);
// The end of the sentence that gives `mend`: its `when`, "run", "(as root)"
// where only root may, then the command alone on the line that ends the
// text, so it is copied whole whatever is added after it.
std::string RunLines(const Mend& mend);

// A descriptor that closes itself.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int Get() const { return fd_; }
  int Release();

 private:
  int fd_ = -1;
};

struct TrustedPath {
  // Why another user could change what the path leads to; empty when no
  // one could.
  std::string refusal;
  // The command that mends the refusal (a chown or chmod), when one does.
  Mend remedy;
  // Said before the command as the better mend, when there is one (start
  // the station as the user a folder belongs to, rather than take it).
  std::string remedyFirst;
  // Why the walk could not go on (a name on the way missing or not to be
  // looked at) and the error number; no refusal then.
  std::string unreadable;
  int error = 0;
  // What the path leads to, opened without following it (O_PATH), and its
  // status; not open when the last name is missing or the walk stopped.
  OwnedFd file;
  struct stat status {};
  bool missing = false;        // every folder is there, the last name is not
  OwnedFd within;              // when missing: the folder it is missing in, held
  // The refusal is that others may write the folder at the walk's end, or
  // the folder a name missing on the way would be made in.
  bool openEnd = false;
  // The refusal is of the file the path leads to itself (WalkTrustedFile).
  bool endFault = false;
  std::filesystem::path reached;  // the path with its links resolved
  // Who could choose what the path leads to, as the refusal says it:
  // where only groups may write, whoever is in them.
  std::string whoCould = "another local user";

  bool Refused() const { return !refusal.empty(); }
  bool Reached() const { return file.Get() >= 0; }
};

// Walks `path` (a relative one from the current folder) as described above.
TrustedPath WalkTrusted(const std::filesystem::path& path);

// The same for a folder the station writes into: the folder the path leads
// to is held to the rule of a folder on the way too.
TrustedPath WalkTrustedFolder(const std::filesystem::path& folder);

// The same for a file the station trusts (reads to decide what it writes,
// numbers or runs): the file the path leads to, wherever its links lead,
// is held to the rule itself: root's or this user's, and no one else may
// write it.
TrustedPath WalkTrustedFile(const std::filesystem::path& file);
// Why the station may not trust the file `file` leads to itself, said as
// `what` (the settings file), the file and the walk's refusal, followed by
// ", so another local user could " + `theyCould` and the mend. Nothing when
// the file is the station's, or where the way is what is refused (the
// station's opening of it says that).
std::optional<std::string> TrustedFileRefusal(const std::filesystem::path& file, const std::string& what,
                                              const std::string& theyCould);

// The lines that give the walk's remedy: what it is for, then the command
// alone on a line that ends the text, so it is copied whole whatever is
// added after it. Empty without a remedy.
std::string RemedyLines(const TrustedPath& walked);

// Why the station may not write `file`: another local user could choose
// what it leads to (the rule above), said with the command that mends it.
// Nothing when no one could, nor when the walk could not go on (a folder
// not there yet): the write itself says what is wrong then.
std::optional<std::string> WritePlaceRefusal(const std::filesystem::path& file);
// The same from a walk of `file` already made.
std::optional<std::string> WritePlaceRefusal(const std::filesystem::path& file, const TrustedPath& walked);
// The same for a folder the station writes into, walked as a folder;
// `walked` receives the walk (the folder held when there is no refusal).
std::optional<std::string> WriteFolderRefusal(const std::filesystem::path& folder, TrustedPath* walked = nullptr);

// Makes `folder` where it is missing (with `withParents` the folders above
// it too, mode 0755), each in a folder the walk holds, never through a link,
// then walks it as a folder. The station writes into it only when both
// texts are empty.
struct MadeFolder {
  std::string refusal;  // another user could choose it: WriteFolderRefusal's text
  std::string failure;  // why it could not be made ("a file is in its place", an error's)
  std::string mend;     // where the folder it is made in takes no name of this user's: FolderTakesNoFileMend's
  bool Ok() const { return refusal.empty() && failure.empty(); }
  // The refusal, or `failed` followed by the folder and the failure.
  std::string Told(const std::string& failed, const std::filesystem::path& folder) const;
};
MadeFolder MakeWriteFolder(const std::filesystem::path& folder, bool withParents);

// Whether this user may make a file in `folder`: one is made there, never
// named (or, where the file system makes no unnamed file, named as a
// save's temporary file, which the start's sweep takes), and let go. Why
// not, with the mend, said after the folder's name; nothing when it may.
std::optional<std::string> FolderTakesNoFile(const std::filesystem::path& folder);
// Said after the name of a folder in which making a name failed with
// `error`: why, and what lets this user make files there: the command
// alone on the last line (as root where it gives the folder to this user),
// or what to do where no command of the station's mends it.
std::string FolderTakesNoFileMend(const std::filesystem::path& folder, int error);

// Whether `st` belongs to root or to this station's user (its effective user).
bool OwnedByStationUser(const struct stat& st);
// The station's user by name, as a chown takes it.
std::string StationUserName();
// A user's name, or the number where it has none.
std::string UserNameOf(uid_t uid);
// A group's name, or the number where it has none.
std::string GroupNameOf(gid_t gid);
// Where the station runs as root and `st` belongs to another user: the
// sentence that says to start the station as that user first (a line's
// stations run as one user; taking its files for root would refuse every
// other station of the line). Empty otherwise.
std::string RunAsOwnerFirst(const struct stat& st);
// `text` as a finished sentence followed by a line end: a full stop after
// it, none after a command's line (it would be pasted with it).
std::string EndedSentence(const std::string& text);
// The command that removes what is at `path` (of type `mode`): `rm -rf` for
// a folder, else `rm -f` (a link goes, not what it leads to); without a
// prompt for a file its user may not write, so it runs as pasted.
std::string RemoveCommand(const std::filesystem::path& path, unsigned mode);
// The same as a mend of what is there (status `st`, not followed): root's
// where this station's user may not write the folder that holds it, or it
// is a folder of another's (whose entries only they or root may remove).
Mend RemoveMend(const std::filesystem::path& path, const struct stat& st);

// Why a file the station opens beside what it guards (a lock file, a
// record, a backup) is not the station's own to take: it belongs to
// another user, who could rewrite it or hold it locked. Said as the end
// of a sentence naming the file; nothing when it is the station's. (A
// second name is no fault: in a folder no one else may write, no one else
// can have made it.)
std::optional<std::string> NotTheStationsOwn(const struct stat& st);
// The same for a file the station keeps for itself (`fd` holds it): nor
// may anyone but root and the station's user write it (FaultOfItself).
std::optional<std::string> NotTheStationsOwn(int fd, const struct stat& st);
// Who besides root and this station's user may write a file or folder: the
// one judgement every check of what the station trusts makes. Without an
// ACL, the mode's group and other bits; with one, its entries: a named
// user's, the owning group's and a named group's write count where the
// mask lets it through (the mode's group bits are then the mask), the
// "other" entry's always. A named entry for root or the station's user
// gives no one else write. A group counts whoever its members are (one
// may be added).
struct Writers {
  bool others = false;        // everyone else (the mode's last bits, the ACL's "other")
  bool group = false;         // its group (the mode's group bits, or the ACL's group entry)
  uint16_t groupPerm = 0;     // with an ACL: the group entry's bits, to keep all but write
  std::vector<uid_t> users;   // named users of the ACL
  std::vector<gid_t> groups;  // named groups of the ACL
  bool acl = false;
  bool Any() const { return others || group || !users.empty() || !groups.empty(); }
  // Only groups may write: who could is whoever is in them, which may be
  // no one but the station's user.
  bool OnlyGroups() const { return !others && users.empty(); }
};
// The writers of what `fd` holds (any descriptor, O_PATH too; status `st`).
Writers WritersOf(int fd, const struct stat& st);
// The same by path, a link at its end not followed.
Writers WritersAt(const std::filesystem::path& path, const struct stat& st);
// "others may write", "its group peltrix may write", "user anna and group
// line may write".
std::string WhoMayWrite(const Writers& writers, const struct stat& st);
// "(mode 0775)", or "(mode 0775, by its ACL entries)".
std::string ModeNote(const Writers& writers, const struct stat& st);
// Who could choose what it holds, said as it is: "another local user", or
// where only groups may write, "a user of its group peltrix".
std::string WhoCould(const Writers& writers, const struct stat& st);
// The command that takes every writer but root and the station's user
// away from `path`, never the station's own read or write (ACL entries
// taken away as entries, a chmod never turning the mask); with `theirs`
// it is given to the station's user first, to be run once what it holds is
// known to be the station's. Nothing deletes it.
Mend CloseMend(const Writers& writers, const struct stat& st, const std::filesystem::path& path, bool theirs);

// Who besides root and this station's user may write what `fd` holds open
// (status `st`): "others may write it (mode 0666)", "its group peltrix may
// write it (mode 0775)"; nothing when no one may.
std::optional<std::string> OthersMayWriteHeld(int fd, const struct stat& st);

// Why the station may not trust the file or folder `path` (`fd` holds it,
// status `st`) itself: another user's, or others may write it. `why` is
// said of it ("it belongs to user anna, neither root nor this station's
// user, and others may write it (mode 0666)"), `whoCould` who could then
// choose what it holds, `mend` closes it (never deletes it), `first` is
// the better mend where there is one (RunAsOwnerFirst). Nothing when it is
// the station's.
struct OwnFault {
  std::string why;
  std::string afterName;  // the same said after the file's name ("belongs to …", "may be written by …")
  std::string whoCould;
  Mend mend;
  std::string first;
};
std::optional<OwnFault> FaultOfItself(int fd, const struct stat& st, const std::filesystem::path& path);

// Everything that keeps the file at `path` (status `st`) from being the
// station's own to lock or take (another user's, open to others' writes),
// said at once: `why` ends a sentence naming the file, `command` mends all
// of it, `first` is the better mend where there is one (RunAsOwnerFirst).
struct StationsFileFaults {
  std::string why;
  Mend mend;
  std::string first;
  // The sentence `lead` + why, then what mends it, the command alone on the
  // last line.
  std::string Told(const std::string& lead, const std::string& purpose) const;
};
// A lock file of the station's own (`fd`, status `st`) narrowed to `mode`
// as it is taken: whoever may read a lock file may hold it locked, and an
// earlier release made them 0644. A file the station may not change keeps
// its mode (only its owner may; nothing is said of it).
void NarrowStationsLockFile(int fd, const struct stat& st, unsigned mode);
std::optional<StationsFileFaults> FaultsOfStationsFile(const std::filesystem::path& path, const struct stat& st,
                                                       const std::string& theyCould);

}  // namespace platform
