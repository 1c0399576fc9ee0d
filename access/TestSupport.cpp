#include "access/TestSupport.h"
#include "access/internal/FbApi.h"

namespace prodmaster::access::testsupport {

QString checkPrivateDirectory(const QByteArray &dir) { return fb::checkPrivateDirectory(dir); }

} // namespace prodmaster::access::testsupport
