/*
 * Builds small compressed tar archives in memory for tests. The four helpers each fill an
 * ArchiveEntry for one kind of entry, and makeTarBz2 writes the list in order through libarchive
 * to a scratch file, then returns that file's bytes. The scratch folder lives only for the call,
 * so the returned array is all that remains.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

namespace kelvra::testing {

// One entry of a test archive. Nothing is checked: tests want unsafe entries too.
struct ArchiveEntry {
    QByteArray path;
    QByteArray content; // files
    enum Type { file, folder, symlink, hardlink } type = file;
    QByteArray target;  // links
};

inline ArchiveEntry fileEntry(const QByteArray& path, const QByteArray& content) { return {path, content, ArchiveEntry::file, {}}; }
inline ArchiveEntry folderEntry(const QByteArray& path) { return {path, {}, ArchiveEntry::folder, {}}; }
inline ArchiveEntry symlinkEntry(const QByteArray& path, const QByteArray& target) { return {path, {}, ArchiveEntry::symlink, target}; }
inline ArchiveEntry hardlinkEntry(const QByteArray& path, const QByteArray& target) { return {path, {}, ArchiveEntry::hardlink, target}; }

// A bzip2-compressed tar archive (the model publishers' format) with exactly these entries.
inline QByteArray makeTarBz2(const QList<ArchiveEntry>& entries)
{
    QTemporaryDir scratch;
    const QByteArray path = QFile::encodeName(scratch.filePath(QStringLiteral("a.tar.bz2")));
    archive* writer = archive_write_new();
    archive_write_add_filter_bzip2(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_filename(writer, path.constData());
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_perm(entry, e.type == ArchiveEntry::folder ? 0755 : 0644);
        switch (e.type) {
        case ArchiveEntry::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header carries the size ahead of the data, so it has to be set before the
            // header is written.
            archive_entry_set_size(entry, e.content.size());
            break;
        case ArchiveEntry::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.constData());
            break;
        case ArchiveEntry::hardlink:
            // A hard link is a regular-file entry that names another path; it gets no data, so any
            // `content` given to it is ignored.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.constData());
            break;
        }
        archive_write_header(writer, entry);
        if (e.type == ArchiveEntry::file && !e.content.isEmpty()) {
            archive_write_data(writer, e.content.constData(), static_cast<size_t>(e.content.size()));
        }
        archive_entry_free(entry);
    }
    // Closing writes out the end of the archive and what the compressor still holds; reading the
    // file back before this would give a truncated archive.
    archive_write_close(writer);
    archive_write_free(writer);
    QFile file(QFile::decodeName(path));
    // An empty result means the scratch file could not be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kelvra::testing
