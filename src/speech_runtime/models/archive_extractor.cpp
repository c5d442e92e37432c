/*
 * Reads a tar archive entry by entry with libarchive and writes the entries below one folder,
 * after checking name, link target and type. extractArchiveSafely runs the loop: a name goes
 * through insidePath, is rebuilt under the absolute root and only then handed to the disk writer,
 * followed by the data blocks. Reader and writer are owned by unique_ptr, so an early return
 * releases both. A refusal part-way leaves the entries already written in place.
 */
#include "speech_runtime/models/archive_extractor.h"

#include "speech_runtime/models/model_install_error.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace kelvra {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

ModelInstallError unsafe(const QString& detail) { return ModelInstallError(ModelInstallError::Kind::unsafeArchive, detail); }
ModelInstallError damaged(archive* a)
{
    // libarchive gives null when it has recorded no message. The text belongs to the archive
    // handle, so it is copied into a QString before the caller's reader is freed.
    const char* message = archive_error_string(a);
    return ModelInstallError(ModelInstallError::Kind::damagedArchive, message != nullptr ? QString::fromUtf8(message) : QStringLiteral("unreadable"));
}

// A relative path that stays inside the folder: no leading "/", no ".." component. "./" and empty
// components are dropped. Returns the clean form, or nothing.
std::optional<QString> insidePath(const QString& raw)
{
    // A NUL is refused because the path later goes to libarchive as a C string, which would end
    // there and name something other than what was checked.
    if (raw.isEmpty() || raw.startsWith(QLatin1Char('/')) || raw.contains(QChar(0))) {
        return std::nullopt;
    }
    QStringList kept;
    for (const QString& part : raw.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".")) {
            continue;
        }
        // Refused even where the path would come back inside: "a/../b" fails, while "./a//b/"
        // becomes "a/b".
        if (part == QLatin1String("..")) {
            return std::nullopt;
        }
        kept.append(part);
    }
    if (kept.isEmpty()) {
        return QString(); // the folder itself ("./")
    }
    return kept.join(QLatin1Char('/'));
}

// A symbolic link may only point down into the folder: a relative target without ".." components.
// (Lexical checks of ".." cannot tell where a path through other links really ends up.)
bool linkStaysInside(const QString& target)
{
    // An empty result means the target is the folder itself, such as ".", and is refused as well.
    const auto inside = insidePath(target);
    return inside.has_value() && !inside->isEmpty();
}

QString entryName(archive_entry* entry)
{
    // Null means the name could not be converted to UTF-8; its raw bytes are then read in the
    // local encoding.
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return utf8 != nullptr ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
}

} // namespace

Status<> extractArchiveSafely(const QString& archivePath, const QString& folder, const std::atomic_bool* cancel)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
        return damaged(reader.get());
    }
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // Entries are written under the folder's absolute path, which we build ourselves after the checks
    // above; libarchive's own ".." refusal stays on as a second line.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_TIME);
    const QString root = QDir(folder).absolutePath();

    while (true) {
        if (cancel != nullptr && cancel->load()) {
            return ModelInstallError(ModelInstallError::Kind::cancelled, {});
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // Codes from libarchive get more negative with severity: ARCHIVE_WARN is -20,
        // ARCHIVE_FAILED -25 and ARCHIVE_FATAL -30. Warnings therefore pass here and in the entry
        // checks below, and only the last two stop the extraction.
        if (status < ARCHIVE_WARN) {
            return damaged(reader.get());
        }
        const QString name = entryName(entry);
        const auto path = insidePath(name);
        if (!path) {
            return unsafe(QStringLiteral("entry \"%1\" leaves the model folder").arg(name));
        }
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink != nullptr) {
            const auto target = insidePath(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty()) {
                return unsafe(QStringLiteral("link \"%1\" points outside the model folder").arg(name));
            }
            // A hard link names its target from the archive's root, so it needs the same prefix as
            // the entry's own path; left alone, it would be looked up from the process's working
            // directory. A symbolic link keeps its text, since it is resolved from the link's own
            // folder.
            archive_entry_set_hardlink(entry, QFile::encodeName(root + QLatin1Char('/') + *target).constData());
        } else if (type == AE_IFLNK) {
            const char* symlink = archive_entry_symlink(entry);
            if (symlink == nullptr || !linkStaysInside(QString::fromUtf8(symlink))) {
                return unsafe(QStringLiteral("link \"%1\" points outside the model folder").arg(name));
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return unsafe(QStringLiteral("entry \"%1\" is not a file or folder").arg(name));
        }
        if (path->isEmpty()) {
            continue; // "./" itself
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + QLatin1Char('/') + *path).constData());
        // Plain permissions only: no set-user-ID bits from someone else's archive.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644);

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            return ModelInstallError(ModelInstallError::Kind::fileSystem, QString::fromUtf8(archive_error_string(writer.get())));
        }
        // Blocks carry their own offset, which lets the writer place data behind a gap in a sparse
        // file.
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                if (read < ARCHIVE_WARN) {
                    return damaged(reader.get());
                }
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                    return ModelInstallError(ModelInstallError::Kind::fileSystem, QString::fromUtf8(archive_error_string(writer.get())));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return ModelInstallError(ModelInstallError::Kind::fileSystem, QString::fromUtf8(archive_error_string(writer.get())));
        }
    }
    // Closed by hand because libarchive sets folder times only at this point, and the deleter
    // would drop an error raised here.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return ModelInstallError(ModelInstallError::Kind::fileSystem, QString::fromUtf8(archive_error_string(writer.get())));
    }
    return Ok{};
}

} // namespace kelvra
