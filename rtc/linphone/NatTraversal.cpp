#include "rtc/linphone/NatTraversal.h"

#include "rtc/linphone/EngineLog.h"

#include <linphone++/linphone.hh>

namespace nattraversal {

void use(const std::shared_ptr<linphone::Core>& core, const QString& stunServer)
{
    if (!core)
        return;
    const QString server = stunServer.trimmed();
    const std::shared_ptr<linphone::NatPolicy> policy = core->createNatPolicy();
    if (!policy)
        return;
    if (!server.isEmpty()) {
        policy->setStunServer(server.toStdString());
        policy->enableStun(true);
        policy->enableIce(true);
    }
    core->setNatPolicy(policy);
    qCDebug(lcEngine) << "STUN server" << (server.isEmpty() ? QStringLiteral("none") : server);
}

}  // namespace nattraversal
