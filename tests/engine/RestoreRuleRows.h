#pragma once

// The rows the restore rule is walked over: the backed-up subjects, the kinds of record, what the
// user does next, and what is attached where when the restore runs.
#include "TaskInfo.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <tuple>
#include <utility>

namespace restorerule {

// The backed-up tasks: "Photos" of card A, which has an identity; "Unnamed" of card A while its
// identity file was empty; "Pair" of card A and card C, two cards of one name (C at CARD1); "Old",
// a folder of the computer backed up onto a drive whose identity file is empty.
enum class Subject { Photos, Unnamed, Pair, Old };
// The record: this build's; an earlier build's, saved as backed up, or after that build saw its
// cards elsewhere (one under another name, two the other way round) and moved its entries, each
// with its last backup good or edited since onto the other card's folders; an earlier build's
// edited here, here while its card was elsewhere, or replaced by a task made anew.
enum class Record {
    ThisBuild,
    EarlierLoaded,
    EarlierMovedSince,
    EarlierEditedOnto,
    EarlierMovedThenEditedOnto,
    EarlierEdited,
    EarlierEditedElsewhere,
    EarlierReplaced
};
// What the user does next: nothing; an edit that adds a folder of the same card (for "Old", chooses
// its destination again), of another card or of the computer; another task made with a source or
// its destination on the subject's drive, or its destination on a drive in the place of "Old"'s
// that does not hold its backup; the drive's identity file lost before Zorvi looks at the drives.
enum class Then {
    Nothing,
    AddsSameCard,
    AddsOtherCard,
    AddsComputer,
    OtherTaskSourceOnIt,
    OtherTaskOnIt,
    OtherTaskOnAnotherDrive,
    IdentityAtStart
};
// Card A and card C, a clone of card A (its identity file copied too), and cards whose identity
// file is empty, cannot be read, or is not there.
enum class Card { A, C, Clone, Empty, Unreadable, Missing };
// The subjects walked: with identities, without, or a new identity given to what holds none,
// the editor ending with Done or with Cancel (and Zorvi started again), with or without a backup
// of the subject going on meanwhile.
enum class Part { WithIdentities, WithoutIdentities, NewDone, NewDoneInFlight, NewCancelled, NewCancelledInFlight };

struct Attached {
    const char* name;
    QList<std::pair<QString, Card>> drives;   // mount name, card
};

inline const QList<Attached> kOneCard {
    { "the card", { { "CARD", Card::A } } },
    { "the card under another name", { { "CARD1", Card::A } } },
    { "another card", { { "CARD", Card::C } } },
    { "another card under another name", { { "CARD1", Card::C } } },
    { "the card, then its clone", { { "CARD", Card::A }, { "CARD1", Card::Clone } } },
    { "the clone, then the card", { { "CARD", Card::Clone }, { "CARD1", Card::A } } },
    { "an empty identity file", { { "CARD", Card::Empty } } },
    { "an empty identity file under another name", { { "CARD1", Card::Empty } } },
    { "an unreadable identity file", { { "CARD", Card::Unreadable } } },
    { "an unreadable identity file under another name", { { "CARD1", Card::Unreadable } } },
    { "no identity file", { { "CARD", Card::Missing } } },
    { "no identity file under another name", { { "CARD1", Card::Missing } } },
    { "no drive", {} },
};
// After an edit, the places that tell its outcomes apart.
inline const QList<Attached> kAfterAnEdit { kOneCard[0], kOneCard[1], kOneCard[2], kOneCard[6] };
inline const QList<Attached> kTwoCards {
    { "both cards, as backed up", { { "CARD", Card::A }, { "CARD1", Card::C } } },
    { "both cards, the other way round", { { "CARD", Card::C }, { "CARD1", Card::A } } },
};
// "Old"'s drive stays as it is: its backup is on it.
inline const QList<Attached> kItsDrive { { "its drive", {} } };

inline const char* recordName(Record record)
{
    switch (record) {
    case Record::ThisBuild: return "ThisBuild";
    case Record::EarlierLoaded: return "EarlierLoaded";
    case Record::EarlierMovedSince: return "EarlierMovedSince";
    case Record::EarlierEditedOnto: return "EarlierEditedOnto";
    case Record::EarlierMovedThenEditedOnto: return "EarlierMovedThenEditedOnto";
    case Record::EarlierEdited: return "EarlierEdited";
    case Record::EarlierEditedElsewhere: return "EarlierEditedElsewhere";
    case Record::EarlierReplaced: return "EarlierReplaced";
    }
    return "";
}

inline const char* partName(Part part)
{
    switch (part) {
    case Part::WithIdentities: return "WithIdentities";
    case Part::WithoutIdentities: return "WithoutIdentities";
    case Part::NewDone: return "NewIdentityDone";
    case Part::NewDoneInFlight: return "NewIdentityDoneWhileItBacksUp";
    case Part::NewCancelled: return "NewIdentityCancelledAndRestarted";
    case Part::NewCancelledInFlight: return "NewIdentityCancelledWhileItBacksUpAndRestarted";
    }
    return "";
}

inline const char* thenName(Then then)
{
    switch (then) {
    case Then::Nothing: return "nothing more";
    case Then::AddsSameCard: return "a folder of the same drive chosen in its editor";
    case Then::AddsOtherCard: return "a folder of another card added";
    case Then::AddsComputer: return "a folder of the computer added";
    case Then::OtherTaskSourceOnIt: return "another task's source chosen on its drive";
    case Then::OtherTaskOnIt: return "another task's destination chosen on its drive";
    case Then::OtherTaskOnAnotherDrive: return "another task's destination chosen on a drive in its drive's place";
    case Then::IdentityAtStart: return "its drive's identity file lost, and the drives looked at";
    }
    return "";
}

inline QString taskName(Subject subject)
{
    switch (subject) {
    case Subject::Photos: return "Photos";
    case Subject::Unnamed: return "Unnamed";
    case Subject::Pair: return "Pair";
    case Subject::Old: return "Old";
    }
    return {};
}

// The folder an edit adds, by its name.
inline QString addedName(Then then)
{
    switch (then) {
    case Then::AddsSameCard: return "Videos";
    case Then::AddsOtherCard: return "Clips";
    case Then::AddsComputer: return "Music";
    default: return {};
    }
}

// The folders a message names as quoted in a sentence ending with `ending`.
inline QSet<QString> namedAs(const QString& message, const QString& ending)
{
    QSet<QString> found;
    const QRegularExpression line("^\"(.*)\" " + QRegularExpression::escape(ending), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(message); it.hasNext();)
        found.insert(it.next().captured(1));
    return found;
}

// A backed-up tree as the rule sees it.
struct Tree {
    QString mount;        // where it was stored
    QString identity;     // what its record says it was recorded with
    bool known = true;    // false: nothing tells which drive it came from
    Card card;
    bool recorded = true; // false: the record lost it (an earlier build's edit of a plain copy)
};

// The mode, the kind of record, and the subjects walked: split so each part stays short.
using Walk = std::tuple<qint64, Record, Part>;

// The task editor as it works on the task list: what it shows, and the drives chosen in it.
struct Editing {
    QString task;   // the task it edits; empty while it adds one
    QStringList sources;
    QString destination;
    // What the choices vouch for: a drive given its identity here, or one folder of a drive that
    // showed one already.
    QList<TaskInfo::IdentityGiven> chosen;
};

} // namespace restorerule
