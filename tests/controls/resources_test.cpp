// The help book and the translation catalogues the build stages.
#include <gtest/gtest.h>

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpdata.h>
#include <wx/translation.h>

#include <memory>

#include "ArtTestSupport.h"

TEST(HelpBook, OpensWithItsContentsAndIndex)
{
    // The static flag keeps the archive handler from being added again when the test runs more
    // than once in the process.
    static bool handler = false;
    if (!handler)
    {
        // Lets wxFileSystem open pages inside the zipped help book.
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
        handler = true;
    }
    wxHtmlHelpData book;
    ASSERT_TRUE(book.AddBook(BuildDir() + "/doc/en/help.htb"));
    ASSERT_EQ(book.GetBookRecArray().size(), 1u);
    EXPECT_EQ(book.GetBookRecArray()[0].GetTitle(), "Veltamo Help");
    EXPECT_EQ(book.GetBookRecArray()[0].GetStart(), "index.html");

    // Every contents and index entry leads to a page inside the book.
    wxFileSystem fs;
    size_t pages = 0;
    for (const wxHtmlHelpDataItems* items : {&book.GetContentsArray(), &book.GetIndexArray()})
    {
        ASSERT_FALSE(items->empty());
        for (size_t i = 0; i < items->size(); ++i)
        {
            const wxHtmlHelpDataItem& item = (*items)[i];
            SCOPED_TRACE(item.name.utf8_string());
            // The anchor is cut off because only the page file is opened.
            wxString page = item.GetFullPath().BeforeFirst('#');
            std::unique_ptr<wxFSFile> file(fs.OpenFile(page));
            EXPECT_TRUE(file) << page;
            ++pages;
        }
    }
    // Counts contents and index entries together.
    EXPECT_GE(pages, 10u);
}

TEST(Catalogue, GermanStartUpTextsAreTranslated)
{
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(BuildDir() + "/locale");
    wxTranslations* translations = new wxTranslations;
    // The global translations object is owned by wxWidgets after Set.
    wxTranslations::Set(translations);
    translations->SetLanguage("de");
    ASSERT_TRUE(translations->AddCatalog("vlwx"));
    EXPECT_EQ(wxGetTranslation("Initializing main window"), "Hauptfenster wird aufgebaut");
    EXPECT_EQ(wxGetTranslation("for"), wxString::FromUTF8("f\xC3\xBCr"));
    // A text without a translation comes back unchanged.
    EXPECT_EQ(wxGetTranslation("A text nobody translated"), "A text nobody translated");
    // Clears the global object so later tests run with no catalogue.
    wxTranslations::Set(nullptr);
}
