/*
 * Fills one PopAccount from the global UserInfo slots and PopEndpoint, so a download gets the
 * server, the credentials and the delete choice together.
 */
#include "settings/PopAccount.h"

#include "settings/ServerSettings.h"
#include "settings/UserInfo.h"

PopAccount PopAccountFromSettings()
{
    PopAccount account;
    account.endpoint = PopEndpoint();
    account.server = UserInfo.text(SlotPopServer);
    account.user = UserInfo.text(SlotAccount);
    account.password = UserInfo.text(SlotPassword);
    account.deleteOnServer = UserInfo.flag(SlotDeleteDownloads);
    return account;
}
