// A show closing with its broadcaster's pane before the metadata
// collector's: a track that reaches the collector between the two
// destructions must not reach the broadcaster that is gone. Runs under
// AddressSanitizer too, where a freed broadcaster is a failure by itself.
#include "frame_fixture.h"

#include <memory>

#include "audio/VeltamoAudio.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "controls/vltDialogProgress.h"

using namespace frametest;

namespace {

class CasterClose : public FrameTest
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    void TearDown() override
    {
        FrameTest::TearDown();
        VeltamoWXApp& app = wxGetApp();
        if (app.progressDialog) app.progressDialog->Destroy();
        app.progressDialog = nullptr;
        ProcessEvents();
    }
};

TEST_F(CasterClose, ATrackBetweenTheDestructionsReachesNoBroadcasterThatIsGone)
{
    VeltamoWXApp& app = wxGetApp();
    MakeFrame(true);
    // The close lets events through at every module it destroys, as the
    // program's progress window does.
    app.progressDialog = new vltDialogProgress(nullptr);

    auto* collector = app.metaCollector;
    ASSERT_NE(collector, nullptr);
    collector->useItunes = false;
    VeltamoModule* caster = CreateModuleByType("caster", frame->modulePanel, -1);
    frame->AddModule(caster, wxEmptyString, wxEmptyString, true, true, false);
    ASSERT_EQ(collector->casters.size(), 1u);

    // The collector's pane goes behind the broadcaster's.
    wxAuiPaneInfo pane = frame->dockManager.GetPane(collector);
    ASSERT_TRUE(frame->dockManager.DetachPane(collector));
    ASSERT_TRUE(frame->dockManager.AddPane(collector, pane));
    frame->dockManager.Update();
    const wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
    int casterAt = -1, collectorAt = -1;
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        if (panes[i].window == caster) casterAt = int(i);
        if (panes[i].window == collector) collectorAt = int(i);
    }
    ASSERT_GE(casterAt, 0);
    ASSERT_GT(collectorAt, casterAt);

    // A track arrives while the broadcaster goes; the collector hands it
    // on at the next progress step, before it goes itself.
    caster->Bind(wxEVT_DESTROY, [collector](wxWindowDestroyEvent& event) {
        collector->SetData("Artist", "Title");
        event.Skip();
    });
    size_t receiversAtTheEnd = 99;
    wxString shownTitle;
    collector->Bind(wxEVT_DESTROY, [&, collector](wxWindowDestroyEvent& event) {
        receiversAtTheEnd = collector->casters.size();
        shownTitle = collector->metaData.title;
        event.Skip();
    });

    frame->closeShowdeck();
    EXPECT_EQ(S(shownTitle), "Title");
    EXPECT_EQ(receiversAtTheEnd, 0u);
    EXPECT_TRUE(ModulesOf(wxEmptyString).empty());
}

} // namespace
