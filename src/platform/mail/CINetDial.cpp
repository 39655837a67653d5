/*
 * Asks Qt's network information backend whether the system reports itself disconnected; without
 * any backend the connection counts as up, and hanging up does nothing.
 */
#include "platform/mail/CINetDial.h"

#include <QNetworkInformation>

CINetDial::CINetDial() = default;

CINetDial::~CINetDial() = default;

bool CINetDial::VerifyConnection()
{
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool CINetDial::HangUp()
{
    return true;
}
