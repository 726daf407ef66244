// The broadcaster's settings dialog: server type, address, credentials,
// bitrate and the stream's public texts.
#include "broadcast/VeltamoModuleCaster.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include "app/VeltamoInteraction.h"

namespace {

// The order matches the names in the server type choice, so a selection index picks its word here;
// index 3, "local", is the case AdaptDialog tests for.
const char* const serverTypes[] = {"icecast2", "shoutcast2", "shoutcast", "local"};

// Any word not listed counts as Icecast 2: an empty or unknown type gives 0.
int ServerTypeIndex(const wxString& type)
{
    if (type == "local") return 3;
    if (type == "shoutcast") return 2;
    if (type == "shoutcast2") return 1;
    return 0;
}

} // namespace

// Built once, on the first call, and shared by the dialog's choice and by every later lookup; a
// saved rate is matched as text, so "128" is found at index 8.
const wxArrayString& VeltamoModuleCaster::Bitrates()
{
    static const wxArrayString rates = [] {
        wxArrayString r;
        for (const char* rate :
             {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320"})
            r.Add(rate);
        return r;
    }();
    return rates;
}

void VeltamoModuleCaster::ShowSettingsDialog()
{
    // The dialog lives only for this call; dialog points to it so that AdaptDialog, also run from
    // the type choice's handler, can reach it meanwhile.
    wxDialog box(this, wxID_ANY, _("Broadcaster settings"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE, "dialog");
    dialog = &box;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);

    // The label is returned so that AdaptDialog can hide it together with its control.
    auto addRow = [&](const wxString& label, wxWindow* control) {
        wxStaticText* text = new wxStaticText(&box, wxID_ANY, label + ":");
        sizer->Add(text, 0, wxALL, 5);
        sizer->Add(control, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
        return text;
    };
    auto field = [&](const wxString& value, long style = 0, const wxValidator& validator = wxDefaultValidator) {
        return new wxTextCtrl(&box, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, style, validator);
    };

    wxArrayString typeNames;
    for (const char* name : {"Icecast 2", "Shoutcast 2", "Shoutcast", "Local server"}) typeNames.Add(name);
    dialogServerType = new wxChoice(&box, serverTypeChoiceId, wxDefaultPosition, wxDefaultSize, typeNames);
    dialogServerType->Bind(wxEVT_CHOICE, &VeltamoModuleCaster::OnServerTypeChoice, this);
    addRow(_("Server type"), dialogServerType);
    dialogServer = field(settings.server);
    labelServer = addRow(_("Server"), dialogServer);
    // Only digits are accepted, up to the largest 32-bit unsigned value.
    wxIntegerValidator<unsigned long> portDigits(nullptr);
    portDigits.SetRange(0, 4294967295UL);
    dialogPort = field(settings.port, 0, portDigits);
    addRow(_("Port"), dialogPort);
    dialogMount = field(settings.mount);
    labelMount = addRow(_("Mount point"), dialogMount);
    dialogPass = field(settings.pass, wxTE_PASSWORD);
    labelPass = addRow(_("Source password"), dialogPass);
    dialogBitrate = new wxChoice(&box, wxID_ANY, wxDefaultPosition, wxDefaultSize, Bitrates());
    // A saved rate that is not offered, such as "100", gives wxNOT_FOUND, which leaves nothing
    // selected; on OK that falls back to "128".
    dialogBitrate->SetSelection(Bitrates().Index(settings.rate));
    addRow(_("Bitrate"), dialogBitrate);
    dialogName = field(settings.name);
    addRow(_("Stream name"), dialogName);
    dialogUrl = field(settings.url);
    labelUrl = addRow(_("Stream url"), dialogUrl);
    dialogGenre = field(settings.genre);
    labelGenre = addRow(_("Genre"), dialogGenre);
    dialogDesc = field(settings.desc);
    labelDesc = addRow(_("Description"), dialogDesc);
    dialogPublic = new wxCheckBox(&box, wxID_ANY, _("Public"));
    dialogPublic->SetValue(settings.isPublic);
    sizer->Add(dialogPublic, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    sizer->Add(box.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    box.SetSizer(sizer);

    // AdaptDialog dereferences every label and field, so it runs only after all of them exist and
    // before Fit sizes the box.
    const int typeIndex = ServerTypeIndex(settings.type);
    dialogServerType->SetSelection(typeIndex);
    AdaptDialog(typeIndex);
    box.Fit();
    box.Centre();

    // The settings change only on OK; Cancel leaves every value as it was.
    if (vltShowModal(box) == wxID_OK) {
        const int rate = dialogBitrate->GetSelection();
        settings.rate = rate == wxNOT_FOUND ? wxString("128") : Bitrates()[rate];
        // Leading and trailing blanks are cut from every text before it is stored.
        settings.name = dialogName->GetValue().Strip(wxString::both);
        settings.url = dialogUrl->GetValue().Strip(wxString::both);
        settings.genre = dialogGenre->GetValue().Strip(wxString::both);
        settings.desc = dialogDesc->GetValue().Strip(wxString::both);
        settings.mount = dialogMount->GetValue().Strip(wxString::both);
        settings.port = dialogPort->GetValue().Strip(wxString::both);
        settings.server = dialogServer->GetValue().Strip(wxString::both);
        settings.pass = dialogPass->GetValue().Strip(wxString::both);
        settings.isPublic = dialogPublic->GetValue();
        const int chosen = dialogServerType->GetSelection();
        // With nothing selected, GetSelection gives -1, which is stored as "icecast2".
        settings.type = serverTypes[chosen >= 0 && chosen < 4 ? chosen : 0];
    }
    // The controls die with the box; clearing the pointers makes a later AdaptDialog return at its
    // guard instead of touching them.
    dialog = nullptr;
    dialogServerType = dialogBitrate = nullptr;
    dialogPublic = nullptr;
    dialogServer = dialogPort = dialogMount = dialogPass = dialogName = dialogUrl = dialogGenre = dialogDesc =
        nullptr;
    labelServer = labelMount = labelPass = labelUrl = labelGenre = labelDesc = nullptr;
}

void VeltamoModuleCaster::AdaptDialog(int serverType)
{
    if (!dialog) return;
    // The numbers are indexes into serverTypes: 0 Icecast 2, 1 Shoutcast 2, 3 the local server.
    const bool local = serverType == 3;
    const bool mount = serverType == 0 || serverType == 1;
    // Only Icecast 2 and Shoutcast 2 take a mount field; plain Shoutcast hides it.
    for (wxWindow* w : {static_cast<wxWindow*>(labelMount), static_cast<wxWindow*>(dialogMount)}) w->Show(mount);
    // A local server needs no address, password or public texts; port, bitrate and stream name
    // stay visible.
    for (wxWindow* w : {static_cast<wxWindow*>(labelServer), static_cast<wxWindow*>(dialogServer),
                        static_cast<wxWindow*>(labelPass), static_cast<wxWindow*>(dialogPass),
                        static_cast<wxWindow*>(labelUrl), static_cast<wxWindow*>(dialogUrl),
                        static_cast<wxWindow*>(labelGenre), static_cast<wxWindow*>(dialogGenre),
                        static_cast<wxWindow*>(labelDesc), static_cast<wxWindow*>(dialogDesc),
                        static_cast<wxWindow*>(dialogPublic)})
        w->Show(!local);
    // Shoutcast 2 uses the same field as a stream id, which ServerAddress appends after a comma.
    labelMount->SetLabel((serverType == 1 ? _("Stream id") : _("Mount point")) + ":");
    // Layout and Fit again, so the box grows or shrinks to the rows now shown.
    dialog->Layout();
    dialog->Fit();
}
