// Reading an XML document: our reader's events against a libxml2 SAX
// program counting the same events, and our element tree against libxml2
// building its full document tree, on one generated file; and the peak
// memory of both trees.
//
// The document is projects-like: indented elements with attributes,
// hexadecimal key texts, prose with entities and runs of blanks, comments;
// ASCII and declared without an encoding, so that libxml2 reads it in its
// own encoding without converting a byte. Both sides read the same file
// from the page cache (one untimed reading each first), each measurement
// in a fresh process of its own, and free what they built within the time.
// The peak memory is the most the process held at once while it read
// (its peak resident set, counted from the start of the reading).
//
// libxml2 in its best form for the work: the SAX program reads the file
// through xmlSAXUserParseFile with handlers for start and end tags
// (attributes with the start tag) and character data, counting them; the
// tree is built by xmlReadFile with XML_PARSE_NOBLANKS (no text nodes of
// blanks alone, as ours drops them) and XML_PARSE_COMPACT (its faster text
// storage), then freed. Without libxml2 (Debian: libxml2-dev) the peers
// are skipped and said so.
//
// The work is not the same on both sides, and cannot be made so: libxml2
// checks every well-formedness rule of XML 1.0 (names, duplicate
// attributes, "<" in values, undefined entities, legal characters, UTF-8,
// "]]>", "--" in comments, one root) and has no switch to leave them out.
// Ours checks what the programs' documents need (tags nested and closed by
// their names, quotes, "=" and separators in tags, comment ends, the XML
// declaration) and reads the rest as it comes; on the other hand it thins
// white space and keeps a type table (element types, their children and
// attribute values seen) beside the tree. The program prints this.
//
// Usage: bench_xml [megabytes...] [-r repetitions]   (5 50 200, 5)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#if defined(VARN_HAVE_LIBXML2)
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

#include "bench/Harness.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLlint.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Elements: Projects, and per project Project, Name, Home, Users, 20 User,
// Note with one b: 26 a project.
void Generate(const std::string& path, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) bench::Die("bench_xml", "cannot write " + path);
  std::fputs("<?xml version=\"1.0\"?>\r\n\r\n<Projects>\r\n", out);
  size_t written = 0;
  unsigned seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int p = 0; written < size; ++p) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer,
                          "\t<Project secure=\"yes\" inactivityLimit=\"%d\">\r\n"
                          "\t\t<Name>Project %d</Name>\r\n\t\t<Home>C:\\Data\\p%d</Home>\r\n"
                          "\t\t<!-- users of project %d -->\r\n\t\t<Users>\r\n",
                          p % 60, p, p, p);
    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    written += static_cast<size_t>(n);
    for (int u = 0; u < 20; ++u) {
      std::string key;
      for (int k = 0; k < 64; ++k) key += "0123456789abcdef"[next() >> 28];
      n = std::snprintf(buffer, sizeof buffer,
                        "\t\t\t<User name=\"user %d &amp; co\" access='%s'>%s</User>\r\n", u,
                        u % 3 == 0 ? "admin" : "read", key.c_str());
      std::fwrite(buffer, 1, static_cast<size_t>(n), out);
      written += static_cast<size_t>(n);
    }
    n = std::snprintf(buffer, sizeof buffer,
                      "\t\t</Users>\r\n\t\t<Note>Some   notes on &lt;project&gt; %d, with   "
                      "blanks\tand a <b>bold</b> word &#233;t&#xE9;.</Note>\r\n\t</Project>\r\n",
                      p);
    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    written += static_cast<size_t>(n);
  }
  std::fputs("</Projects>\r\n", out);
  std::fclose(out);
}

// The resident set in bytes: VmRSS (now) or VmHWM (the peak) of this process.
double Resident(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kilobytes = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, key, n) == 0) kilobytes = std::atof(line + n);
  }
  std::fclose(status);
  return kilobytes * 1024;
}

// Starts counting the peak resident set from now (the process inherited
// its parent's); the result is the resident set now, to subtract later.
double StartPeak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
  return Resident("VmRSS:");
}

struct Counts {
  double starts = 0, ends = 0, texts = 0, attributes = 0;
};

bool Count(void* data, int32_t kind, const TextRec*, const TextRec*) {
  auto* c = static_cast<Counts*>(data);
  switch (kind) {
    case XMLlint::kStartTag: ++c->starts; break;
    case XMLlint::kEndTag: ++c->ends; break;
    case XMLlint::kText: ++c->texts; break;
    default: ++c->attributes; break;
  }
  return true;
}

// Seconds, then the start tags and attributes seen.
std::vector<double> OurEvents(const std::string& path) {
  auto start = Clock::now();
  Counts counts;
  XmlReader* reader = XMLlint::Create(Count, &counts);
  TextFileRec* file = nullptr;
  if (!TextFile::OpenShared(file, path, TextFile::kSequentialScan, TextFile::kShareRead)) {
    bench::Die("bench_xml", "cannot open the document");
  }
  if (!XMLlint::ParseFile(file, *reader)) bench::Die("bench_xml", "our reader: not well-formed");
  TextFile::Close(file);
  XMLlint::Dispose(reader);
  return {Seconds(start), counts.starts, counts.attributes};
}

// Seconds, then the peak memory in bytes.
std::vector<double> OurTree(const std::string& path) {
  const double base = StartPeak();
  auto start = Clock::now();
  XmlDoc* doc = XMLDocument::Create();
  if (XMLDocument::ParseFile(path, doc) != 0) bench::Die("bench_xml", "our tree: not well-formed");
  XMLDocument::Dispose(doc);
  const double seconds = Seconds(start);
  return {seconds, Resident("VmHWM:") - base};
}

#if defined(VARN_HAVE_LIBXML2)
void SaxStart(void* data, const xmlChar*, const xmlChar** attributes) {
  auto* c = static_cast<Counts*>(data);
  ++c->starts;
  if (attributes != nullptr) {
    for (const xmlChar** a = attributes; *a != nullptr; a += 2) ++c->attributes;
  }
}
void SaxEnd(void* data, const xmlChar*) { ++static_cast<Counts*>(data)->ends; }
void SaxCharacters(void* data, const xmlChar*, int) { ++static_cast<Counts*>(data)->texts; }

std::vector<double> PeerEvents(const std::string& path) {
  auto start = Clock::now();
  xmlSAXHandler handler{};
  handler.startElement = SaxStart;
  handler.endElement = SaxEnd;
  handler.characters = SaxCharacters;
  Counts counts;
  if (xmlSAXUserParseFile(&handler, &counts, path.c_str()) != 0) bench::Die("bench_xml", "libxml2 SAX failed");
  xmlCleanupParser();
  return {Seconds(start), counts.starts, counts.attributes};
}

std::vector<double> PeerTree(const std::string& path) {
  const double base = StartPeak();
  auto start = Clock::now();
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS | XML_PARSE_COMPACT | XML_PARSE_HUGE);
  if (doc == nullptr) bench::Die("bench_xml", "libxml2 could not read the document");
  xmlFreeDoc(doc);
  xmlCleanupParser();
  const double seconds = Seconds(start);
  return {seconds, Resident("VmHWM:") - base};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, {5, 50, 200});
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("varn-bench-xml-" + std::to_string(getpid()));
  fs::create_directories(folder);
#if !defined(VARN_HAVE_LIBXML2)
  std::printf("libxml2 was not found when building (Debian: libxml2-dev): the peers are skipped\n");
#endif
  std::printf("XML reading against libxml2 (SAX program, and its full tree): times per kilobyte of the\n"
              "document, read from the page cache, each run in a fresh process; the trees' peak memory in\n"
              "bytes per byte of the document (in the time columns).\n"
              "Checks: libxml2 all of XML 1.0 (no switch leaves them out); ours tags, quotes, separators,\n"
              "comment ends and the declaration, and it thins white space and keeps a type table.\n");
  bench::Heading();
  for (uint64_t megabytes : options.sizes) {
    const std::string path = (folder / ("document-" + std::to_string(megabytes) + ".xml")).string();
    Generate(path, megabytes * 1000000);
    const double kilobytes = static_cast<double>(fs::file_size(path)) / 1024;
    std::function<std::vector<double>()> peerEvents, peerTree;
#if defined(VARN_HAVE_LIBXML2)
    peerEvents = [&] { return PeerEvents(path); };
    peerTree = [&] { return PeerTree(path); };
    bench::InChild(peerTree);  // the file into the page cache, one reading each untimed
#endif
    bench::InChild([&] { return OurTree(path); });
    auto sameEvents = [](const std::vector<double>& a, const std::vector<double>& b) {
      if (a[1] != b[1] || a[2] != b[2]) bench::Die("bench_xml", "the readers saw different elements");
    };
    bench::Pairs events = bench::Alternate(options.repetitions, [&] { return OurEvents(path); }, peerEvents,
                                           sameEvents);
    bench::Report(events, {{"XML events per KB, cached / libxml2", kilobytes}}, megabytes * 1000000);
    bench::Pairs tree = bench::Alternate(options.repetitions, [&] { return OurTree(path); }, peerTree);
    // Rows print 1e6 times the value per item: memory per document byte
    // counts the items in millions of bytes to show bytes per byte.
    const double bytes = kilobytes * 1024;
    bench::Report(tree,
                  {{"XML tree per KB, cached / libxml2", kilobytes},
                   {"XML tree peak B per doc B / libxml2", bytes * 1e6}},
                  megabytes * 1000000);
  }
  fs::remove_all(folder);
  return 0;
}
