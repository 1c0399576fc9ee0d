// libFuzzer target: the reader of connections.ini, on arbitrary bytes, through the file it
// opens (descriptor checks included) and on the content alone. Built with PRODMASTER_FUZZ:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPRODMASTER_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_connectionstore
//   mkdir -p corpus && cp tests/fuzz/connections-seeds/* corpus/
//   build-fuzz/tests/fuzz/fuzz_connectionstore -max_total_time=300 -max_len=4096 corpus
#include "access/Big5Codec.h"
#include "access/ConnectionStore.h"
#include "access/DatabaseError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace prodmaster::access;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_connectionstore: %s\n", what);
    std::abort();
}

// Every key of a definition is found again under its own name, with its value.
void checkParams(const ConnectionParams &params)
{
    for (const auto &[key, value] : params.items()) {
        if (key.isEmpty() || key != key.trimmed() || value != value.trimmed() || key.contains(u'=') ||
            params.value(key) != value || params.value(key.toLower()) != value)
            fail("a key is not found again with its value");
    }
}

// UTF-8 (a mark allowed) or Big5 without control bytes: what IniFile reads.
bool isText(QByteArrayView bytes)
{
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    if (marked)
        bytes = bytes.sliced(3);
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false;
    for (const char c : bytes)
        if (uchar(c) < 0x20 && !QByteArrayView("\t\n\r\f\v\x1A").contains(c))
            return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless); // a cut sequence at the end is bad too
    const QString text = utf8(bytes); // decoding happens on conversion to QString
    if (!utf8.hasError())
        return true;
    if (marked)
        return false;
    const QString big5 = big5::decode(bytes.data(), bytes.size());
    return std::none_of(big5.cbegin(), big5.cend(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; });
}

const QString &scratchFile()
{
    static const QString path = [] {
        const QString dir = QDir::temp().filePath(QStringLiteral("fuzz-connections-%1").arg(::getpid()));
        QDir().mkpath(dir);
        return dir + QStringLiteral("/connections.ini");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    // On the content: text never throws, anything else always does.
    const QString name = QString::fromUtf8(content.left(content.indexOf('\n')).left(16)).trimmed();
    for (const QString &section : {QStringLiteral("Quellon"), name}) {
        try {
            checkParams(ConnectionStore::parse(content, section, QStringLiteral("fuzz.ini")));
            if (!isText(content))
                fail("content that is not text was read");
        } catch (const DatabaseError &) {
            if (isText(content))
                fail("text was refused");
        }
    }

    // Through the file, as a connect reads it (owner-only, so a password is accepted).
    {
        static const QByteArray path = QFile::encodeName(scratchFile());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return 0;
        const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
        ::close(fd);
        if (!written)
            return 0;
    }
    try {
        QString from;
        checkParams(ConnectionStore({scratchFile()}).definition(QStringLiteral("Quellon"), &from));
        if (from != scratchFile())
            fail("the file read is not named");
    } catch (const DatabaseError &) {
    }
    return 0;
}
