#pragma once

#include "lab/BaresipControl.h"

#include <QString>

// baresip's control channel inside the provider's namespace: the socket is opened
// in that namespace and then read here as usual.
class PeerControl : public BaresipControl {
public:
    bool connectIn(const QString& ns, quint16 port, QString* error);
};
