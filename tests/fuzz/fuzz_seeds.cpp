// Writes starting inputs for the targets whose inputs no book or test file holds as such:
//   fuzz_seeds palm FOLDER           small Palm books: PalmDoc plain and compressed, eReader books
//                                    of each compression and of the older header layout
//   fuzz_seeds metadata FOLDER EPUB...  the metadata cache each EPUB would get
//   fuzz_seeds comic FOLDER          comic archives: ZIP stored and deflated, RAR, with folders,
//                                    clashing names and an entry that is no picture
#include <cstdio>
#include <string>
#include <utility>

#include "PalmWriter.h"
#include "PdfTestWriter.h"
#include "RarTestWriter.h"
#include "ZipTestWriter.h"
#include "epub/FVContainerParser.h"
#include "epub/FVEPUBPath.h"
#include "epub/FVNCXParser.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVOPFParser.h"
#include "platform/core/Paths.h"
#include "zip/ZipArchive.h"

namespace {

bool writePalmSeeds(const std::string& folder) {
    const std::string pml =
        "\\X0Chapter One\\X0\n\\pFirst \\bbold\\b and \\iitalic\\i text, \\Q=\"here\"an anchor, "
        "\\q=\"#here\"a link\\q, \\Fn=\"note1\"1\\Fn, \\U00e9 \\a233 \\m=\"pic.png\"\n"
        "\\x\\C0=\"Two\"Chapter Two\\x\n\\c\\l\\slarge\\s\\l centred\\c\n\\T=\"50%\"\\t indented\\t\n"
        "\\Sb\\Sb \\Sp\\Sp \\k\\k \\v hidden \\v \\w=\"50%\" \\-\\\\ end\n";
    bool ok = true;
    ok &= palmtest::MakePalmDoc("A plain PalmDoc book.\nSecond line.\n", false, "Plain").WriteTo(folder + "/plain.pdb");
    ok &= palmtest::MakePalmDoc(std::string(3000, 'a') + " compressed text  with  spaces\n", true, "Packed")
              .WriteTo(folder + "/packed.pdb");
    const palmtest::Compression kinds[] = {palmtest::Compression::None, palmtest::Compression::PalmDoc,
                                           palmtest::Compression::Zlib};
    int n = 0;
    for (auto compression : kinds) {
        palmtest::Book book;
        book.compression = compression;
        book.pml = pml;
        book.title = "Seed";
        book.author = "Writer";
        book.chapters = {{0, "Chapter One"}, {120, "Chapter Two"}};
        book.images = {{"pic.png", palmtest::MakePNG(4, 3, 200, 10, 10)}};
        book.footnotes = {{"note1", "A \\bfootnote\\b."}};
        book.sidebars = {{"side1", "A sidebar."}};
        book.links = {{"", "here"}};
        book.index = {{0, "one"}};
        book.sizeRecord = n == 2;
        book.recordSize = 64;
        ok &= book.Build().WriteTo(folder + "/ereader" + std::to_string(n++) + ".pdb");
    }
    palmtest::Book old;
    old.version = 4;
    old.compression = palmtest::Compression::PalmDoc;
    old.pml = "\\pAn older \\bbook\\b.\n";
    ok &= old.Build().WriteTo(folder + "/ereader-old.pdb");
    // The same PML as a text of its own, for the converter alone.
    ok &= core::Paths::writeFileAtomically(folder + "/text.pml", pml.data(), pml.size());
    return ok;
}

// As the book content opens an EPUB the first time.
bool writeMetaDataSeed(const std::string& folder, const std::string& epub) {
    auto zip = ZipArchive::archiveWithFile(epub);
    if (!zip) return false;
    auto container = zip->dataForEntryNamed("META-INF/container.xml");
    auto containerParser = container ? FVContainerParser::parserWithData(*container) : nullptr;
    if (!containerParser) return false;
    std::string rootPath = FVEPUBPath::normalize(FVEPUBPath::trimZipPath(containerParser->rootPath()));
    auto opf = zip->dataForEntryNamed(rootPath);
    auto opfParser = opf ? FVOPFParser::parserWithData(*opf, rootPath) : nullptr;
    if (!opfParser) return false;
    auto metaData = opfParser->metaData();
    metaData->setBasePath(FVEPUBPath::folderOf(rootPath));
    if (const auto& ncx = metaData->ncx()) {
        std::string ncxPath = FVEPUBPath::join(metaData->basePath(), ncx->href());
        if (auto ncxData = zip->dataForEntryNamed(ncxPath)) FVNCXParser::populateMetaData(metaData, *ncxData, ncxPath);
    }
    std::string bytes = metaData->archivedData();
    std::string name = core::Paths::lastComponent(epub) + ".metadata";
    return core::Paths::writeFileAtomically(core::Paths::join(folder, name), bytes.data(), bytes.size());
}

}  // namespace

// The test documents: every object form the outline walk and the text operators read.
bool writePdfSeeds(const std::string& folder) {
    bool ok = true;
    const std::pair<const char*, std::string> seeds[] = {
        {"sample.pdf", PdfFixtures::sampleBook()},
        {"cyclic.pdf", PdfFixtures::cyclicOutlineBook()},
        {"text.pdf", PdfFixtures::textBook({"one", "two needle", "three"}, {1, 3})},
    };
    for (const auto& [name, bytes] : seeds)
        ok &= core::Paths::writeFileAtomically(core::Paths::join(folder, name), bytes.data(), bytes.size());
    return ok;
}

// Small pictures in the order the importer sorts them, a folder clash and a text beside them.
bool writeComicSeeds(const std::string& folder) {
    const auto png = palmtest::MakePNG(2, 2, 10, 200, 10);
    const std::string picture(png.begin(), png.end());
    bool ok = true;
    auto write = [&](const std::string& name, const std::string& bytes) {
        ok &= core::Paths::writeFileAtomically(core::Paths::join(folder, name), bytes.data(), bytes.size());
    };
    write("stored.cbz", ziptest::build({{"b.png", picture, 0}, {"A.png", picture, 0}, {"notes.txt", "text", 0}}));
    write("deflated.cbz", ziptest::build({{"one/01.png", picture}, {"two/01.png", picture}, {"two/", ""},
                                          {".hidden.png", picture}}));
    write("pages.cbr", rartest::build({{"02.png", picture}, {"01.png", picture}, {"sub/", "", rartest::Kind::Folder},
                                       {"sub/03.jpg", "not really a picture"}}));
    write("clash.cbr", rartest::build({{"a/1.png", picture}, {"b/1.png", picture}}));
    return ok;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s palm FOLDER | pdf FOLDER | comic FOLDER | metadata FOLDER EPUB...\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const std::string folder = argv[2];
    if (kind == "palm") return writePalmSeeds(folder) ? 0 : 1;
    if (kind == "pdf") return writePdfSeeds(folder) ? 0 : 1;
    if (kind == "comic") return writeComicSeeds(folder) ? 0 : 1;
    if (kind == "metadata") {
        int written = 0;
        for (int i = 3; i < argc; ++i) written += writeMetaDataSeed(folder, argv[i]) ? 1 : 0;
        return written > 0 ? 0 : 1;
    }
    return 2;
}
