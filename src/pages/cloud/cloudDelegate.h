#pragma once

#include "CloudItemClass.h"
#include "CloudLoginService.h"
#include "UtilityFunctions.h"

#include <QList>
#include <QString>

// What the Cloud Backup page asks of the main window: show the run screen and start a run, and
// give a drive chosen as the destination an identity.
class cloudDelegate {
public:
    virtual ~cloudDelegate() = default;
    // `destination` is a local folder; empty means none was chosen.
    virtual void startCloudDownload(const QList<CloudItemPtr>& items, const QString& destination,
                                    CloudLoginService service) = 0;
    // The destination chosen is on a drive without an identity file (`file`): give it one, handed
    // to the tasks it belongs to (TaskController::giveDriveIdentity).
    virtual UtilityFunctions::NewIdentity giveDriveIdentity(const QString& file) = 0;
};
