#include "common/TextLineFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Unassigned positions map
// to the C1 control of the same value, as Windows itself does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

QString decodeCp1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return out;
}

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

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    if (!utf8.hasError())
        return text;
    return decodeCp1252(line);
}

bool TextLineFile::createEmpty()
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("The folder %1 cannot be created.").arg(info.absolutePath());
        return false;
    }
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
    m_rawLines.clear();
    lines.clear();
    // The lines that were not UTF-8 remember their bytes, so that a rewrite leaves
    // them exactly as they were.
    for (const QByteArray& raw : rawLines(m_byteOrderMark ? bytes.mid(kByteOrderMark.size()) : bytes)) {
        lines.append(decodeLine(raw));
        if (!validUtf8(raw))
            m_rawLines.insert(lines.constLast(), raw);
    }
}

bool TextLineFile::load(QStringList& lines, qint64 maxBytes, qsizetype maxLines, Bound bound)
{
    lines.clear();
    m_error.clear();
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

bool TextLineFile::readHead(QStringList& lines, qsizetype maxLines, qint64 maxBytes)
{
    return load(lines, maxBytes, maxLines, Bound::Head);
}

QByteArray TextLineFile::encode(const QStringList& lines) const
{
    QByteArray bytes;
    if (m_byteOrderMark)
        bytes.append(kByteOrderMark);
    for (const QString& line : lines) {
        const auto raw = m_rawLines.constFind(line);
        bytes.append(raw != m_rawLines.cend() ? *raw : line.toUtf8());
        bytes.append("\r\n", 2);
    }
    return bytes;
}

bool TextLineFile::writeUnsynced(const QByteArray& bytes)
{
    // A symlink stays a symlink: the file it points to is the one replaced.
    const QFileInfo old(m_path);
    const QString target = old.exists() ? old.canonicalFilePath() : m_path;
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    const auto failed = [this](int error) {
        m_error = QStringLiteral("%1 cannot be written: %2").arg(m_path, systemError(error));
        return false;
    };

    // The name pattern QSaveFile uses too (name, a dot, six letters or digits), so
    // removeLeftovers() finds what a kill at the wrong moment leaves behind.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Always a letter and a digit, so that removeLeftovers() never passes it over.
        QByteArray tail;
        while (!std::any_of(tail.cbegin(), tail.cend(), [](char c) { return c >= '0' && c <= '9'; })
               || std::all_of(tail.cbegin(), tail.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
            tail.clear();
            for (int i = 0; i < 6; ++i)
                tail += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        }
        temporary = QFile::encodeName(target) + '.' + tail;
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return failed(errno);
    }
    if (fd < 0)
        return failed(EEXIST);
    {
        const Descriptor file(fd);
        (void)::fchmod(file.get(), mode);  // the umask must not narrow who may read it
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(file.get(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                ::unlink(temporary.constData());
                return failed(error);
            }
            done += n;
        }
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failed(error);
    }
    return true;
}

bool TextLineFile::write(const QStringList& lines, Durability durability)
{
    m_error.clear();
    if (m_readFailed) {
        m_error = QStringLiteral("%1 was not read, so it is not rewritten.").arg(m_path);
        return false;
    }
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("The folder %1 cannot be created.").arg(info.absolutePath());
        return false;
    }
    if (durability == Durability::Unsynced)
        return writeUnsynced(encode(lines));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("%1 cannot be written: %2").arg(m_path, file.errorString());
        return false;
    }
    const QByteArray bytes = encode(lines);
    // A short write (a full disk, a size limit) must keep the old file: check the
    // flush ourselves, as the commit alone still renames a partly written file.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("%1 cannot be written: %2").arg(m_path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        m_error = QStringLiteral("%1 cannot be written: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

int TextLineFile::removeLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    // QSaveFile writes next to the file, under its name, a dot and six random
    // letters or digits, and renames that over the file once it is complete.
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    int removed = 0;
    const QStringList candidates = folder.entryList({info.fileName() + QStringLiteral(".*")},
                                                    QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // Six random letters and digits nearly always mix two of lower case, upper case
    // and digits; a word a person gave a copy ("backup", "BACKUP") does not, and
    // is kept. A leftover passed over that way is small and harmless.
    const auto looksRandom = [](QStringView tail) {
        const bool lower = std::any_of(tail.begin(), tail.end(), [](QChar c) { return c.isLower(); });
        const bool upper = std::any_of(tail.begin(), tail.end(), [](QChar c) { return c.isUpper(); });
        const bool digit = std::any_of(tail.begin(), tail.end(), [](QChar c) { return c.isDigit(); });
        return int(lower) + int(upper) + int(digit) >= 2;
    };
    for (const QString& name : candidates) {
        if (ours.match(name).hasMatch() && looksRandom(QStringView(name).right(6))
            && QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}
