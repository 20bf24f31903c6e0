#include "common/TextLineFile.h"

#include "common/Cp1252.h"
#include "common/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

bool validUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);  // decoding happens on conversion
    return !utf8.hasError();
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

TextLineFile::TextLineFile(QString path) : m_path(std::move(path)) {}

QList<QByteArray> TextLineFile::rawLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            lines.append(bytes.mid(start));
            break;
        }
        const qsizetype end = lf > start && bytes.at(lf - 1) == '\r' ? lf - 1 : lf;
        lines.append(bytes.mid(start, end - start));
        start = lf + 1;
    }
    return lines;
}

QStringList TextLineFile::splitLines(const QByteArray& bytes)
{
    QStringList lines;
    for (const QByteArray& raw : rawLines(bytes))
        lines.append(decodeLine(raw));
    return lines;
}

QString TextLineFile::decodeLine(const QByteArray& line)
{
    // A byte order mark inside the file is a character of its line, kept as such.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    if (!utf8.hasError())
        return text;
    return cp1252::decode(line);
}

bool TextLineFile::readOnlyFailure(const QString& text)
{
    m_error = text;
    m_readOnly = true;
    return false;
}

bool TextLineFile::createEmpty()
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("The folder %1 cannot be created.").arg(info.absolutePath());
        return false;
    }
    // A folder made read-only gets no new file, whoever runs the phone.
    if (!regularfile::bitsAllowWritingFolder(info.absolutePath()))
        return readOnlyFailure(
            QStringLiteral("%1 cannot be created: the folder %2 is read-only.").arg(m_path, info.absolutePath()));
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (file.exists())
            return true;  // someone else created it meanwhile
        m_error = QStringLiteral("%1 cannot be created: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

bool TextLineFile::readBytes(QByteArray& bytes, qint64 maxBytes, qsizetype maxLines, Bound bound)
{
    const QByteArray native = QFile::encodeName(m_path);
    const QString notRegular = QStringLiteral("%1 is not a regular file; it is left alone.").arg(m_path);
    // A device is not even opened: opening some has effects of its own.
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_error = notRegular;
        return false;
    }
    // Non-blocking, so that a pipe put in the file's place meanwhile cannot hold
    // the open; fstat then tells what was opened before a byte is read.
    int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        if (!createEmpty())
            return false;
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, systemError(errno));
        return false;
    }
    const Descriptor file(fd);
    if (::fstat(file.get(), &st) != 0) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, systemError(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = notRegular;
        return false;
    }
    const QString tooLarge = QStringLiteral("%1 is too large: more than %2.").arg(m_path, sizeText(maxBytes));
    if (bound == Bound::WholeFile && st.st_size > maxBytes) {
        m_error = tooLarge;
        return false;
    }

    // One byte past the bound tells a file that grew since fstat from one that fits.
    const qint64 limit = maxBytes + 1;
    constexpr qint64 kChunk = 16 * 1024;
    bytes.clear();
    qsizetype lineEnds = 0;
    bool atEnd = false;
    while (bytes.size() < limit) {
        const qsizetype old = bytes.size();
        const qint64 want = std::min<qint64>(kChunk, limit - old);
        bytes.resize(old + want);
        const ssize_t got = ::read(file.get(), bytes.data() + old, static_cast<size_t>(want));
        if (got < 0) {
            bytes.resize(old);
            if (errno == EINTR)
                continue;
            m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, systemError(errno));
            return false;
        }
        bytes.resize(old + got);
        if (got == 0) {
            atEnd = true;
            break;
        }
        if (bound == Bound::Head) {
            lineEnds += std::count(bytes.cbegin() + old, bytes.cend(), '\n');
            if (lineEnds >= maxLines)
                break;
        }
    }
    if (bound == Bound::WholeFile && !atEnd) {
        m_error = tooLarge;
        return false;
    }
    if (bound == Bound::Head && !atEnd && lineEnds < maxLines) {
        m_error = QStringLiteral("%1 is not a list of lines: no %2 lines end within its first %3.")
                      .arg(m_path, QString::number(maxLines), sizeText(maxBytes));
        return false;
    }
    if (bound == Bound::WholeFile && bytes.count('\n') > maxLines) {
        m_error = QStringLiteral("%1 has too many lines: more than %2.").arg(m_path, QString::number(maxLines));
        return false;
    }
    return true;
}

void TextLineFile::takeLines(const QByteArray& bytes, QStringList& lines)
{
    m_byteOrderMark = bytes.startsWith(kByteOrderMark);
    m_encoding = Encoding::Utf8;
    m_rawLines.clear();
    lines.clear();
    const QList<QByteArray> raw = rawLines(m_byteOrderMark ? bytes.mid(kByteOrderMark.size()) : bytes);
    for (const QByteArray& line : raw) {
        lines.append(decodeLine(line));
        if (!validUtf8(line))
            m_encoding = Encoding::Cp1252;
    }
    if (m_encoding == Encoding::Utf8)
        return;
    // Every line remembers its bytes, so that a rewrite leaves what it did not
    // change exactly as it was (a UTF-8 line an older version added included).
    for (qsizetype i = 0; i < raw.size(); ++i)
        m_rawLines.insert(lines.at(i), raw.at(i));
}

bool TextLineFile::load(QStringList& lines, qint64 maxBytes, qsizetype maxLines, Bound bound)
{
    lines.clear();
    m_error.clear();
    m_readOnly = false;
    m_readFailed = true;
    QByteArray bytes;
    if (!readBytes(bytes, maxBytes, maxLines, bound))
        return false;
    takeLines(bytes, lines);
    if (lines.size() > maxLines) {
        if (bound == Bound::WholeFile) {
            // The count of line ends above let one unterminated last line through.
            m_error = QStringLiteral("%1 has too many lines: more than %2.").arg(m_path, QString::number(maxLines));
            lines.clear();
            return false;
        }
        lines.erase(lines.begin() + maxLines, lines.end());  // the rest of the file is not needed
    }
    m_readFailed = false;
    return true;
}

bool TextLineFile::read(QStringList& lines, qint64 maxBytes, qsizetype maxLines)
{
    return load(lines, maxBytes, maxLines, Bound::WholeFile);
}

bool TextLineFile::readHead(QStringList& lines, qint64 maxBytes, qsizetype maxLines)
{
    return load(lines, maxBytes, maxLines, Bound::Head);
}

QByteArray TextLineFile::encodeAs(const QStringList& lines, Encoding& used) const
{
    QByteArray bytes;
    if (m_byteOrderMark)
        bytes.append(kByteOrderMark);
    const qsizetype start = bytes.size();
    if (m_encoding == Encoding::Cp1252) {
        bool fits = true;
        for (const QString& line : lines) {
            const auto raw = m_rawLines.constFind(line);
            if (raw != m_rawLines.cend())
                bytes.append(*raw);
            else if (!cp1252::encode(line, bytes)) {
                fits = false;
                break;
            }
            bytes.append("\r\n", 2);
        }
        if (fits) {
            used = Encoding::Cp1252;
            return bytes;
        }
        bytes.truncate(start);  // a line that does not fit moves the whole file to UTF-8
    }
    for (const QString& line : lines) {
        bytes.append(line.toUtf8());
        bytes.append("\r\n", 2);
    }
    used = Encoding::Utf8;
    return bytes;
}

QByteArray TextLineFile::encode(const QStringList& lines) const
{
    Encoding used = Encoding::Utf8;
    return encodeAs(lines, used);
}

QString TextLineFile::temporaryPrefix(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".softphone-tmp-");
}

bool TextLineFile::writeAtomically(const QByteArray& bytes, Durability durability)
{
    const auto failed = [this](const QString& why) {
        m_error = QStringLiteral("%1 cannot be written: %2").arg(m_path, why);
        return false;
    };
    const auto failedErrno = [&failed](int error) { return failed(systemError(error)); };

    // A link to a regular file is followed: the file it leads to is replaced, in
    // its own folder, and the link stays a link. Nothing else is written through.
    const regularfile::Place place = regularfile::locate(m_path);
    if (place.kind == regularfile::Kind::Other || place.kind == regularfile::Kind::Broken)
        return failed(QStringLiteral("it is not a regular file."));
    const QString target = place.target;
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    if (!regularfile::bitsAllowWritingFolder(folder)) {
        m_readOnly = true;
        return failed(QStringLiteral("the folder %1 is read-only.").arg(folder));
    }
    struct stat st {};
    const QByteArray nativeTarget = QFile::encodeName(target);
    const bool exists = place.kind == regularfile::Kind::Regular && ::stat(nativeTarget.constData(), &st) == 0;
    if (exists && !regularfile::bitsAllowWritingFile(target)) {
        m_readOnly = true;
        return failed(QStringLiteral("it is read-only."));
    }

    // The temporary name is unmistakably ours, so that removeLeftovers() can take
    // what a kill at the wrong moment leaves without touching a person's files.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray prefix = QFile::encodeName(QDir(folder).filePath(temporaryPrefix(targetInfo.fileName())));
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = prefix;
        for (int i = 0; i < 6; ++i)
            temporary += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        // A new file gets the usual mode through the umask; a rewrite keeps the old one.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return failedErrno(errno);
    }
    if (fd < 0)
        return failedErrno(EEXIST);
    {
        const Descriptor file(fd);
        if (exists)
            (void)::fchmod(file.get(), st.st_mode & 07777);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(file.get(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                ::unlink(temporary.constData());
                return failedErrno(error);
            }
            done += n;
        }
        if (durability == Durability::Synced && ::fsync(file.get()) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            return failedErrno(error);
        }
    }
    // Looked at once more right before the rename: whatever was put at the target
    // meanwhile, only a regular file (or nothing) is ever replaced.
    struct stat now {};
    if (::lstat(nativeTarget.constData(), &now) == 0 ? !S_ISREG(now.st_mode) : errno != ENOENT) {
        ::unlink(temporary.constData());
        return failed(QStringLiteral("it is not a regular file."));
    }
    if (::rename(temporary.constData(), nativeTarget.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failedErrno(error);
    }
    return true;
}

bool TextLineFile::write(const QStringList& lines, Durability durability)
{
    m_error.clear();
    m_readOnly = false;
    if (m_readFailed) {
        m_error = QStringLiteral("%1 was not read, so it is not rewritten.").arg(m_path);
        return false;
    }
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("The folder %1 cannot be created.").arg(info.absolutePath());
        return false;
    }
    Encoding used = Encoding::Utf8;
    if (!writeAtomically(encodeAs(lines, used), durability))
        return false;
    if (used == Encoding::Utf8) {
        // The file has moved to UTF-8 (or always was): later rewrites stay there.
        m_encoding = Encoding::Utf8;
        m_rawLines.clear();
    }
    return true;
}

int TextLineFile::removeLeftovers(const QString& path)
{
    QStringList places{path};
    // A file kept elsewhere through a link is rewritten beside its target.
    const regularfile::Place place = regularfile::locate(path);
    if (place.kind == regularfile::Kind::Regular && place.target != path)
        places.append(place.target);
    int removed = 0;
    for (const QString& file : std::as_const(places)) {
        const QFileInfo info(file);
        const QDir folder = info.absoluteDir();
        const QString prefix = temporaryPrefix(info.fileName());
        const QRegularExpression ours(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{6}")));
        const QStringList candidates =
            folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString& name : candidates) {
            if (!ours.match(name).hasMatch())
                continue;
            // Regular files only, looked at without following a link.
            const QByteArray native = QFile::encodeName(folder.filePath(name));
            struct stat st {};
            if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(native.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}
