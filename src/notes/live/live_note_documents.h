#pragma once

#include "base/result.h"
#include "notes/live_note_state.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kelvra {

// A service that keeps collaborative documents (a Google Doc) for the live notes session. The
// session owns this seam; the application fills it with the real service.
class LiveNoteDocuments {
public:
    struct Created {
        QString id;
        QString url; // the document's address in a browser
    };

    virtual ~LiveNoteDocuments() = default;
    // A new empty document with this title.
    virtual QCoro::Task<Result<Created>> createDocument(QString title) = 0;
    virtual QCoro::Task<Status<>> renameDocument(QString docId, QString title) = 0;
    // Afterwards the document shows `state` (a state that writes nothing leaves it as it was).
    virtual QCoro::Task<Status<>> render(LiveNoteState state, QString docId) = 0;
    // What the document shows now, human edits included.
    virtual QCoro::Task<Result<QString>> readPlainText(QString docId) = 0;
};

} // namespace kelvra
