/*
 * Forwards the tests' calls to the fb layer unchanged; closing the descriptor that holdMark()
 * returned is what gives up the mark.
 */
#include "access/TestSupport.h"
#include "access/internal/FbApi.h"

#include <unistd.h>

namespace prodmaster::access::testsupport {

QString checkPrivateDirectory(const QByteArray &dir) { return fb::checkPrivateDirectory(dir); }

int markAsOpenedWith(const QByteArray &path, const QByteArray &lockFolder) { return fb::holdMark(path, lockFolder); }

void releaseMark(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace prodmaster::access::testsupport
