// The modal editor of one jingle button (or, in its reduced form, of one
// playlist track): it works on a copy of the record and hands the edited
// copy back; the caller applies it.
#pragma once

#include <wx/dialog.h>

#include "modules/buttons/ButtonData.h"

class samplerEditorAudio;
class samplerEditorData;
class samplerEditorActions;

// What the record stands for; the pages hide what a track does not have.
enum EditorTrackMode : int
{
    EditorForButton = 0,
    EditorForTrack = 1
};

class samplerEditorDialog : public wxDialog
{
public:
    // Builds every page, whether shown or not, and starts the preview player
    // of the audio page. The caller runs the dialog modally and reads
    // GetData only after OK.
    samplerEditorDialog(const ButtonData& data, wxWindow* parent, int trackMode);
    ~samplerEditorDialog() override;

    // The record with the pages' values; the file, the trigger mode and the
    // stop-others and can-be-stopped flags come back as they were given.
    ButtonData GetData();

    int notebookId;
    ButtonData data;
    samplerEditorAudio* audioPage;
    samplerEditorData* dataPage;
    samplerEditorActions* actionsPage;
};
