// The walk over the command-line paths of zep create. The platform's folder scan gives names,
// sizes, attributes and local times; the standard library tells links and special files
// apart, which the scan does not, and gives the POSIX permission bits.
#include "pack/input_scan.h"

#include <algorithm>
#include <memory>

#include "pack/header_encoder.h"
#include "pack/pack_names.h"
#include "pack/pack_report.h"
#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Windows marks links and junctions with this attribute.
const uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;

enum ItemKind { KIND_MISSING, KIND_FILE, KIND_DIRECTORY, KIND_LINK, KIND_OTHER };

// What the path is; a followed link is what it points to. reason says why a path is missing.
ItemKind KindOf(const fs::path& path, bool followLinks, std::string& reason) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && followLinks && status.type() == fs::file_type::symlink)
        status = fs::status(path, ec);
    if (ec) {
        reason = ec.message();
        return KIND_MISSING;
    }
    reason = "No such file or directory";
    switch (status.type()) {
    case fs::file_type::regular:
        return KIND_FILE;
    case fs::file_type::directory:
        return KIND_DIRECTORY;
    case fs::file_type::symlink:
        return KIND_LINK;
    case fs::file_type::not_found:
    case fs::file_type::none:
        return KIND_MISSING;
    default:
        return KIND_OTHER;
    }
}

// The kind the folder scan already saw, where it tells it for sure (a plain file or folder
// that is no link); KIND_MISSING leaves the question to KindOf.
ItemKind KindFromScan(uint32_t unixMode, bool isLink) {
    const uint32_t TYPE_MASK = 0170000, TYPE_DIRECTORY = 0040000, TYPE_REGULAR = 0100000;
    if (isLink || unixMode == 0)
        return KIND_MISSING;
    if ((unixMode & TYPE_MASK) == TYPE_REGULAR)
        return KIND_FILE;
    return (unixMode & TYPE_MASK) == TYPE_DIRECTORY ? KIND_DIRECTORY : KIND_MISSING;
}

bool IsAbsolutePath(const std::string& path) {
    return (!path.empty() && IsSeparator(path[0])) || StartsWithDrive(path.c_str());
}

// "dir" + "/*", without doubling a separator the folder already ends with.
template <typename Text>
Text WithAllPattern(const Text& folder) {
    Text pattern = folder;
    if (pattern.empty() || !IsSeparator(pattern.back()))
        pattern += '/';
    pattern += '*';
    return pattern;
}

// The type and permission bits as a POSIX stat reports them (scanned: those the folder scan
// saw, or zero to ask the system). Windows has no such bits: its entries keep their attributes
// instead.
uint32_t UnixModeOf(const std::string& disk, const std::u16string& wide, bool isDirectory,
                    uint32_t scanned) {
#ifdef _WIN32
    (void)disk;
    (void)wide;
    (void)isDirectory;
    (void)scanned;
    return 0;
#else
    const uint32_t TYPE_DIRECTORY = 0040000;
    const uint32_t TYPE_REGULAR = 0100000;
    uint32_t bits = scanned & 07777;
    if (scanned == 0) {
        std::error_code ec;
        fs::file_status status = fs::status(FsPathOf(disk, wide), ec);
        if (ec)
            return 0;
        // The standard's permission values are the POSIX bits, setuid, setgid and sticky included.
        bits = (uint32_t)status.permissions() & 07777;
    }
    return (isDirectory ? TYPE_DIRECTORY : TYPE_REGULAR) | bits;
#endif
}

struct Child {
    std::string disk;
    std::u16string wide;
    std::string name;  // UTF-8 name part
    bool isDirectory;
    uint64_t size;
    uint32_t attributes;
    FileDateTime modified;
    uint32_t unixMode;
    bool isLink;
};

}  // namespace

fs::path FsPathOf(const std::string& narrow, const std::u16string& wide) {
#ifdef _WIN32
    if (!wide.empty())
        return fs::path(wide);
    std::vector<wchar16> buffer(PATH_BUFFER_SIZE);
    if (AnsiToWide(narrow.c_str(), buffer.data(), buffer.size()))
        return fs::path(std::u16string(buffer.data()));
#else
    (void)wide;
#endif
    return fs::path(narrow);
}

bool InputScanner::StoredNameFits(const std::string& stored, const std::string& shown) {
    if (stored.size() <= MAX_STORED_NAME)
        return true;
    PackError("%s: the name is too long to store (more than %u bytes)", shown.c_str(),
              (unsigned)MAX_STORED_NAME);
    return false;
}

bool InputScanner::AddFound(const std::string& disk, const std::u16string& wide,
                            const std::string& stored, bool isDirectory, uint64_t size,
                            uint32_t attributes, const FileDateTime& modified, uint32_t scannedMode) {
    if (!StoredNameFits(stored, disk))
        return false;
    if (!seen.insert(stored).second)
        return true;  // named twice on the command line
    InputItem item;
    item.diskName = disk;
    item.diskWideName = wide;
    item.storedName = stored;
    item.isDirectory = isDirectory;
    item.size = isDirectory ? 0 : size;
    item.attributes = attributes;
    item.unixMode = UnixModeOf(disk, wide, isDirectory, scannedMode);
    item.modified = modified;
    totalBytes += item.size;
    items.push_back(std::move(item));
    return true;
}

void InputScanner::Drop(const char* format, const std::string& name, const std::string& reason) {
    PackWarning(format, name.c_str(), reason.c_str());
    droppedItems++;
}

bool InputScanner::AddPath(const char* arg) {
    std::string path = arg;
    // "dir/" names the folder; a root keeps its separator.
    while (path.size() > 1 && IsSeparator(path.back()) &&
           !(path.size() == 3 && StartsWithDrive(path.c_str())))
        path.pop_back();
    std::string disk = path;
    if (!baseDir.empty() && !IsAbsolutePath(path)) {
        disk = baseDir;
        if (!IsSeparator(disk.back()))
            disk += '/';
        disk += path;
    }

    std::string utf8;
    if (!SystemNameToUtf8(path.c_str(), nullptr, utf8)) {
        PackError("%s: the name is not valid UTF-8", arg);
        return false;
    }
    std::string stored = StoredPathOf(utf8);
    std::string reason;
    ItemKind kind = KindOf(FsPathOf(disk, std::u16string()), followLinks, reason);
    if (kind == KIND_MISSING) {
        Drop("cannot read %s: %s", disk, reason);
        return true;
    }
    if (kind == KIND_LINK) {
        Drop("skipping the symbolic link %s (%s)", disk, "--follow-links stores what it points to");
        return true;
    }
    if (kind == KIND_OTHER) {
        Drop("skipping %s: %s", disk, "not a regular file or folder");
        return true;
    }
    if (stored.empty()) {
        // ".", "/" or the like: the folder's contents go to the top of the archive.
        if (kind != KIND_DIRECTORY) {
            PackError("%s: no name to store it under", arg);
            return false;
        }
        return ScanFolder(disk, std::u16string(), stored);
    }
    if (excludes.Excludes(stored))
        return true;

    std::unique_ptr<FoundEntry> found(new FoundEntry());
    if (!FindOne(disk.c_str(), nullptr, *found)) {
        Drop("cannot read %s: %s", disk, "No such file or directory");
        return true;
    }
    if ((found->attributes & ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks) {
        Drop("skipping the symbolic link %s (%s)", disk, "--follow-links stores what it points to");
        return true;
    }
    std::u16string wide = found->wideName;
    if (kind == KIND_DIRECTORY && !ScanFolder(disk, wide, stored))
        return false;
    return AddFound(disk, wide, stored, kind == KIND_DIRECTORY, found->size, found->attributes,
                    found->modified, 0);
}

bool InputScanner::ScanFolder(const std::string& disk, const std::u16string& wide,
                              const std::string& stored) {
    std::string pattern = WithAllPattern(disk);
    std::u16string widePattern = wide.empty() ? std::u16string() : WithAllPattern(wide);
    if (pattern.size() >= (size_t)PATH_BUFFER_SIZE || widePattern.size() >= (size_t)PATH_BUFFER_SIZE) {
        PackError("%s: the path is too long", disk.c_str());
        return false;
    }
    if (!followLinks)
        return ScanFolderContents(disk, wide, stored, pattern, widePattern);
    // Following links, a folder may lead back into itself.
    std::error_code ec;
    fs::path real = fs::canonical(FsPathOf(disk, wide), ec);
    if (!ec && std::find(openFolders.begin(), openFolders.end(), real) != openFolders.end()) {
        Drop("skipping %s: %s", disk, "a link leads back into a folder above it");
        return true;
    }
    openFolders.push_back(real);
    bool done = ScanFolderContents(disk, wide, stored, pattern, widePattern);
    openFolders.pop_back();
    return done;
}

bool InputScanner::ScanFolderContents(const std::string& disk, const std::u16string& wide,
                                      const std::string& stored, const std::string& pattern,
                                      const std::u16string& widePattern) {
    std::vector<Child> children;
    {
        FolderScanner scanner;
        scanner.SetPattern(pattern.c_str(), widePattern.empty() ? nullptr : widePattern.c_str());
        std::unique_ptr<FoundEntry> found(new FoundEntry());
        while (scanner.NextEntry(*found)) {
            Child child;
            child.disk = found->name;
            child.wide = found->wideName;
            if (!SystemNameToUtf8(NamePart(found->name), NamePart(found->wideName), child.name)) {
                Drop("skipping %s: %s", found->name, "the name is not valid UTF-8");
                continue;
            }
            // On POSIX a backslash is an ordinary character; stored, it would split the name.
            if (child.name.find('\\') != std::string::npos) {
                Drop("skipping %s: %s", found->name, "the name holds a backslash");
                continue;
            }
            child.isDirectory = found->isFolder;
            child.size = found->size;
            child.attributes = found->attributes;
            child.modified = found->modified;
            child.unixMode = found->unixMode;
            child.isLink = found->isLink;
            children.push_back(std::move(child));
        }
    }
    if (children.empty()) {
        // The scan cannot tell an empty folder from one it may not read; one that listed
        // anything was readable.
        std::error_code ec;
        fs::directory_iterator probe(FsPathOf(disk, wide), ec);
        if (ec) {
            Drop("cannot read the folder %s: %s", disk, ec.message());
            return true;
        }
    }
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });

    for (const Child& child : children) {
        std::string childStored = stored.empty() ? child.name : stored + '\\' + child.name;
        if (excludes.Excludes(childStored))
            continue;
        std::string reason;
        ItemKind kind = KindFromScan(child.unixMode, child.isLink);
        if (kind == KIND_MISSING)
            kind = KindOf(FsPathOf(child.disk, child.wide), followLinks, reason);
        if (kind == KIND_LINK || (!followLinks && (child.attributes & ATTRIBUTE_REPARSE_POINT) != 0)) {
            Drop("skipping the symbolic link %s (%s)", child.disk, "--follow-links stores what it points to");
            continue;
        }
        if (kind == KIND_MISSING) {
            Drop("cannot read %s: %s", child.disk, reason);
            continue;
        }
        if (kind == KIND_OTHER) {
            Drop("skipping %s: %s", child.disk, "not a regular file or folder");
            continue;
        }
        if (!StoredNameFits(childStored, child.disk))
            return false;
        bool isDirectory = kind == KIND_DIRECTORY;
        if (isDirectory && !ScanFolder(child.disk, child.wide, childStored))
            return false;
        bool scanned = KindFromScan(child.unixMode, child.isLink) != KIND_MISSING;
        if (!AddFound(child.disk, child.wide, childStored, isDirectory, child.size,
                      child.attributes, child.modified, scanned ? child.unixMode : 0))
            return false;
    }
    return true;
}
