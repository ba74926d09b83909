/*
 * Holds the command-line options as one table and generates the help text from it. A row ties an
 * option's names and argument kind to an apply function, which writes the value into the Options
 * it is given and returns an empty string, or a usage message when the value does not fit. Small
 * adapters cover the common shapes (a flag, a whole number, a length), and rows with rules of
 * their own call the parsers of option_values.h or page_formats.h. The help text walks the same
 * rows in order, so a row's place in the table is also its place in --help.
 */
#include "option_table.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "option_values.h"
#include "page_formats.h"

namespace isisscan {

namespace {

// A yes/no option: the value is never given.
template <bool Options::*field, bool value = true>
std::string Flag(const char *, const std::string &, Options &options) {
  // The member is a template argument because apply is a plain function pointer with no room for
  // extra data: each use makes a function of its own. With value false the same template clears a
  // flag, which is how --verbose undoes --quiet; of those two the one applied later wins.
  options.*field = value;
  return "";
}

// A whole number from minimum to maximum, else what the option needs.
std::string Count(const std::string &value, int64_t minimum, int64_t maximum, int32_t &field,
                  const std::string &needs) {
  // Parsed in 64 bits and checked against the limits before field is touched, so a refused value
  // leaves the option as it was.
  int64_t number = 0;
  if (!ParseInteger(value, minimum, maximum, number)) {
    // needs is the first half of the message: --depth 17 gives "--depth needs bits per sample from
    // 1 to 16, not '17'".
    return needs + ", not '" + value + "'";
  }
  // The cast loses nothing as long as the caller's limits fit 32 bits; the largest one passed in
  // this table is INT32_MAX.
  field = static_cast<int32_t>(number);
  return "";
}

// Two vocabularies share --format. ParseFileType is asked first, and a word it takes never reaches
// ParseFormat, so options.format stays untouched then; anything else must be a toolkit format name
// or an identifier number.
std::string Format(const char *, const std::string &value, Options &options) {
  if (ParseFileType(value, options.pages.fileType)) {
    options.hasFormat = true;
    return "";
  }
  if (!ParseFormat(value, options.format)) {
    return "--format: unknown format '" + value +
           "' (auto, tiff, lzw, rle, g3, g4, rlew, png, jpeg, pdf, pnm or an identifier number)";
  }
  // The names ParseFormat knows, other than auto, are kinds of TIFF, so they also set the file
  // type and replace one chosen by an earlier --format. With auto the file type stays as it is.
  if (Lower(value) != "auto") {
    options.pages.fileType = FileType::Tiff;
  }
  // Set for auto as well, so a --format auto that was typed can be told from no --format at all.
  options.hasFormat = true;
  return "";
}

// Compares in lower case, so ADF and Flatbed match too; the message quotes the value as it was
// typed.
std::string Source(const char *, const std::string &value, Options &options) {
  // Also SANE backends' words, as scanimage users type them.
  const std::string word = Lower(value);
  if (word == "flatbed" || word == "adf" || word == "automatic document feeder") {
    // The two feeder words both give 1, flatbed gives 0.
    options.shortcuts.feeder = word == "flatbed" ? 0 : 1;
    return "";
  }
  return "--source: '" + value + "' is not flatbed or adf (Automatic Document Feeder)";
}

// -x and -y: a size in millimetres.
std::string Size(const std::string &value, double &millimetres, char letter) {
  // The false turns inches off: "20" and "20mm" pass, but "8in" is refused because the suffix
  // stays in the text and is not part of a number. On a refusal millimetres keeps its old value.
  if (!ParseLength(value, false, millimetres)) {
    return std::string("-") + letter + " needs a length in millimetres, not '" + value + "'";
  }
  return "";
}

// -l and -t: an edge in millimetres, 0 included.
std::string Edge(const std::string &value, double &millimetres, char letter) {
  // ParseLength takes only lengths above 0, which suits a size but not a position. Zero is
  // therefore matched as text first; without this the area could not be placed at the very edge.
  if (value == "0" || value == "0mm") {
    millimetres = 0;
    return "";
  }
  return Size(value, millimetres, letter);
}

// Ends with an empty line because the table's first heading does not begin with '\n'; the later
// headings bring their own.
constexpr char kHelpStart[] = "Usage: isisscan [OPTION]...\n"
                              "Scans pages through the isisacq library and the ISIS driver "
                              "toolkit.\n\n";

// Fixed text, neither generated from the table nor wrapped, so its line breaks are written out by
// hand. A change to the exit statuses must be made here as well.
constexpr char kHelpEnd[] =
    "Long options may be shortened to a prefix that only one of them has.\n"
    "\n"
    "Ctrl-C during a batch stops it after the page being scanned; pages already\n"
    "written stay on disk.\n"
    "\n"
    "Before the driver is loaded the output folder must take a new file.\n"
    "\n"
    "Exit status, the same for every scan mode:\n"
    "  0    success\n"
    "  1    the scanner, its driver or the library failed\n"
    "  2    usage error: the command line is wrong\n"
    "  3    output error: the folder cannot be written, the first file exists, a file\n"
    "       could not be written, or the format does not fit the pages or is not\n"
    "       available in this build\n"
    "  4    a setting was refused: a tag value the scanner does not accept, or one\n"
    "       the library cannot scan (such as 16 bits per sample)\n"
    "  5    no scanner: the ISIS toolkit is missing, or no scanner has that name\n"
    "  6    --single with --skip-blank: the page was blank, and no file was written\n"
    "  130  interrupted by Ctrl-C\n";

// The column where the help lines begin, and the width they fill.
constexpr size_t kHelpColumn = 24;
// The help lines get the width less the column: 80 - 24 = 56 characters.
constexpr size_t kHelpWidth = 80;

// The text's lines ('\n' begins one) broken between words to at most width.
std::vector<std::string> Wrapped(const std::string &text, size_t width) {
  // Fills each line greedily. Words are split at any white space, so runs of spaces shrink to one
  // and a paragraph's own indentation is lost. Text meant to keep its spacing, like the headings,
  // must not pass through here.
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    std::istringstream words(paragraph);
    std::string line;
    for (std::string word; words >> word;) {
      // The 1 is the space before the word. At width 56 a line of 50 takes a word of 5 (50 + 1 + 5
      // = 56), while a word of 6 starts a new line. The empty test lets a word wider than the
      // whole line stand alone, unbroken, without an empty line before it.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    // Pushed even when empty, so an empty paragraph stays visible as an empty line.
    lines.push_back(line);
  }
  return lines;
}

// The part of the help's left column after the name: " DPI" for a required value, "[=PERCENT]" for
// an optional one. Inline and InlineOrNext look the same here, so a row that also takes the next
// argument has to say so in its help.
std::string ValueText(const OptionRow &row) {
  switch (row.argument) {
  case Argument::None:
    break;
  case Argument::Required:
    return std::string(" ") + row.valueName;
  case Argument::Inline:
  case Argument::InlineOrNext:
    return std::string("[=") + row.valueName + "]";
  }
  return "";
}

} // namespace

// The fields are positional, in the order of OptionRow. Only the first row of a section has a
// heading, and each long name and letter stands in one row only. Since users may shorten long
// names, a new one can make a prefix ambiguous that worked before: --pdf already fits both
// pdf-lossless and pdfa. The lambdas capture nothing, as only then do they convert to the apply
// pointer; one whose returns are all plain literals must name std::string as its return type, or
// it would return const char * and not convert.
const OptionRow kOptionRows[] = {
    {"Scanner:\n",
     "list",
     {"list-devices", nullptr},
     'L',
     Argument::None,
     "",
     "list the scanners the toolkit knows ('*' marks the current one)",
     Flag<&Options::list>},
    {nullptr,
     "select",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "run the toolkit's scanner choice and use the chosen scanner",
     Flag<&Options::select>},
    {nullptr,
     "scanner",
     {"device-name", nullptr},
     'd',
     Argument::Required,
     "NAME",
     "load the driver of scanner NAME (default: the current choice)",
     [](const char *, const std::string &value, Options &options) -> std::string {
       // An empty name, as in --scanner=, is refused before hasScanner is set, so this row never
       // sets the flag without a name to go with it.
       if (value.empty()) {
         return "--scanner needs a scanner name";
       }
       options.hasScanner = true;
       options.scanner = value;
       return "";
     }},
    {nullptr,
     "settings",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "before scanning: on a terminal a screen of the tags to change "
     "(NAME VALUE lines; Enter scans, q cancels), else the "
     "driver's settings dialog",
     Flag<&Options::settingsDialog>},

    {"\nScan settings (for this run only: the tags are put back after it, unless\n"
     "--save-settings is given):\n",
     "resolution",
     {"res", nullptr},
     0,
     Argument::Required,
     "DPI",
     "XResolution and YResolution; the scanner keeps the area, "
     "so the pixels follow the resolution",
     [](const char *, const std::string &value, Options &options) {
       // The short form res is an alias in its own right, because as a mere prefix it would fit
       // --reset too.
       return Count(value, 1, 100000, options.shortcuts.resolution,
                    "--resolution needs dots per inch from 1 to 100000");
     }},
    {nullptr,
     "mode",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "MODE",
     "lineart or binary (1 bit), gray or grey (8 bit), color or "
     "colour (3 x 8 bit), or a prefix of one of them",
     [](const char *, const std::string &value, Options &options) {
       // Sets both samples per pixel and bits per sample, so gray is 1 x 8 and color 3 x 8.
       return ParseMode(value, options.shortcuts);
     }},
    {nullptr,
     "depth",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "BITS",
     "BitsPerSample (after --mode's)",
     [](const char *, const std::string &value, Options &options) {
       // Kept in a field apart from the bitsPerSample that --mode writes, so neither option
       // overwrites the other whichever comes first. 16 passes here although the library cannot
       // scan it; that refusal comes later, with exit status 4.
       return Count(value, 1, 16, options.shortcuts.depth,
                    "--depth needs bits per sample from 1 to 16");
     }},
    {nullptr,
     "source",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "SOURCE",
     "flatbed or adf (the feeder bit of tag 1283)",
     Source},
    {nullptr,
     "page-size",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "SIZE",
     "a4, letter, legal, or WxH in millimetres (210x297) or "
     "inches (8.5x11in): ImageWidth and ImageLength",
     [](const char *, const std::string &value, Options &options) {
       // Writes the same widthMm and heightMm as -x and -y, so the option applied last decides:
       // --page-size a4 -x 100 leaves a width of 100 and a height of 297.
       return ParsePageSize(value, options.shortcuts);
     }},
    {nullptr,
     "left",
     {nullptr, nullptr},
     'l',
     Argument::Required,
     "MM",
     "the area's left edge in millimetres (XPosition)",
     [](const char *, const std::string &value, Options &options) {
       // Goes through Edge, not Size, because 0 is a valid position.
       return Edge(value, options.shortcuts.leftMm, 'l');
     }},
    {nullptr,
     "top",
     {nullptr, nullptr},
     't',
     Argument::Required,
     "MM",
     "the area's top edge in millimetres (YPosition)",
     [](const char *, const std::string &value, Options &options) {
       return Edge(value, options.shortcuts.topMm, 't');
     }},
    {nullptr,
     "width",
     {nullptr, nullptr},
     'x',
     Argument::Required,
     "MM",
     "the scan width in millimetres",
     [](const char *, const std::string &value, Options &options) {
       // Goes through Size, so a width of 0 is refused. The message names the letter even when the
       // long name was typed: --width abc is answered with "-x needs a length in millimetres, not
       // 'abc'".
       return Size(value, options.shortcuts.widthMm, 'x');
     }},
    {nullptr,
     "height",
     {nullptr, nullptr},
     'y',
     Argument::Required,
     "MM",
     "the scan height in millimetres\n"
     "Sizes are whole pixels at the resolution; beyond the "
     "scanner's largest area (-A shows it) they are clamped to it, "
     "and a resolution it lacks becomes the nearest it has, with "
     "one warning each",
     [](const char *, const std::string &value, Options &options) {
       return Size(value, options.shortcuts.heightMm, 'y');
     }},
    {nullptr,
     "dont-scan",
     {nullptr, nullptr},
     'n',
     Argument::None,
     "",
     "set the options and the tags, then scan nothing",
     Flag<&Options::dontScan>},
    {nullptr,
     "save-settings",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "keep these settings in the driver after the run",
     Flag<&Options::saveSettings>},

    {"\nTags (applied in order, before --show and scanning; kept by the driver):\n",
     "show",
     {"all-options", nullptr},
     'A',
     Argument::None,
     "",
     "print every readable tag: name, number, value, default and "
     "what it accepts (the driver's choices, or the width step), "
     "the largest area and the scanner's own options",
     Flag<&Options::show>},
    {nullptr,
     "set",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "TAG=VALUE",
     "set a tag given by number or name; VALUE 'default' or -99 "
     "resets it to the driver's default; may be repeated; all of "
     "them are set or none (a refusal puts back the others).\n"
     "--set NAME=VALUE sets the scanner's own option NAME (a SANE "
     "device's test-picture, brightness, ...: -A lists them), kept; "
     "after -d, --NAME VALUE sets it for this run only, as "
     "scanimage takes a device's options. A number past the "
     "option's range is its end, and off its steps or its list "
     "the nearest, with one warning",
     [](const char *, const std::string &value, Options &options) {
       // Adds to a list in Options instead of replacing a value, which is what lets --set be
       // repeated.
       return ParseSet(value, options);
     }},
    {nullptr,
     "reset",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "put every tag back to the driver's default, and keep that",
     Flag<&Options::reset>},

    {"\nScan mode (one of):\n",
     "single",
     {"output", "output-file"},
     'o',
     Argument::Required,
     "OUT",
     "scan one page into a bitmap and save it as OUT; OUT '-' "
     "is standard output",
     [](const char *, const std::string &value, Options &options) {
       // SetMode knows only the mode, so its messages say --single even when the user typed -o or
       // --output.
       return SetMode(options, ScanMode::Single, value);
     }},
    {nullptr,
     "batch",
     {nullptr, nullptr},
     'b',
     Argument::InlineOrNext,
     "PATTERN",
     "scan the feeder into numbered files: a PATTERN with %d or\n"
     "%0Nd takes the number there (scan%03d.png: scan001.png;\n"
     "%% is a '%'); any other gets it before its last '.'\n"
     "(out/page.tif: out/page0001.tif, out/page0002.tif, ...);\n"
     "a PATTERN whose file name has no '.' gets the format's\n"
     "extension; without PATTERN out%d.tif (out1.tif, ...). The\n"
     "next argument is the PATTERN unless it begins with '-'",
     [](const char *, const std::string &value, Options &options) {
       // An empty value stands for --batch without a PATTERN and selects the default one.
       return ParseBatchPattern(value, options);
     }},
    {nullptr,
     "one-file",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "OUT",
     "scan the feeder into the one multi-page file OUT",
     [](const char *, const std::string &value, Options &options) {
       return SetMode(options, ScanMode::OneFile, value);
     }},
    {nullptr,
     "no-files",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "scan the feeder and write no files",
     [](const char *, const std::string &, Options &options) {
       // The one mode that SetMode accepts without a file name, hence the empty string.
       return SetMode(options, ScanMode::NoFiles, "");
     }},
    {nullptr,
     "format",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "FORMAT",
     "png, jpeg, pdf, pnm; or a TIFF: auto (from the scanner's "
     "compression; uncompressed for --single), tiff, lzw, rle, "
     "g3, g4, rlew, or an identifier; default: from OUT's or "
     "PATTERN's extension (.png, .jpg, .jpeg, .pdf, .pnm, else TIFF)",
     Format},
    {nullptr,
     "max-pages",
     {"batch-count", nullptr},
     0,
     Argument::Required,
     "N",
     "stop the batch after N pages",
     [](const char *name, const std::string &value, Options &options) {
       // The only row that uses name: it has an alias, and --batch-count 0 is answered with the
       // --batch-count that the user typed, not with --max-pages.
       return Count(value, 1, INT32_MAX, options.maxPages,
                    std::string("--") + name + " needs a page count of 1 or more");
     }},
    {nullptr,
     "batch-start",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "N",
     "number --batch's first file N instead of 1",
     [](const char *, const std::string &value, Options &options) {
       // 0 is a valid first number, unlike the step of --batch-increment, and the upper limit
       // keeps the number given here to seven digits.
       return Count(value, 0, 9999999, options.batchStart,
                    "--batch-start needs a file number from 0 to 9999999");
     }},
    {nullptr,
     "batch-prompt",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "scan a sheet at a time (a flatbed): wait for Enter before "
     "each page; the end of input ends the batch",
     Flag<&Options::batchPrompt>},
    {nullptr,
     "batch-increment",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "N",
     "number --batch's files N apart",
     [](const char *, const std::string &value, Options &options) {
       // The step begins at 1, since a step of 0 would give all files the same number.
       return Count(value, 1, 9999999, options.batchIncrement,
                    "--batch-increment needs a step from 1 to 9999999");
     }},
    {nullptr,
     "batch-double",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "number --batch's files 2 apart",
     [](const char *, const std::string &, Options &options) -> std::string {
       // Shorthand for --batch-increment 2. Both write the same field, so the one applied later
       // counts.
       options.batchIncrement = 2;
       return "";
     }},

    {"\nFile formats (TIFF files are the library's own; isisscan writes the others):\n"
     "                        PNG, JPEG and PNM files hold one page each; a PDF holds\n"
     "                        one page, or with --one-file every page; --single - writes\n"
     "                        the page to standard output as PNM (--format tiff, png or\n"
     "                        jpeg: that format)\n",
     "jpeg-quality",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "N",
     "JPEG quality from 1 to 100 (default 90), also of the "
     "JPEG images of a PDF's grey and colour pages",
     [](const char *, const std::string &value, Options &options) {
       // Gets options.pages instead of the whole Options, as do the other page format parsers
       // below, so it can change nothing outside the page settings.
       return ParseJpegQuality(value, options.pages);
     }},
    {nullptr,
     "pdf-lossless",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "a PDF's grey and colour pages Flate-compressed, not JPEG",
     [](const char *, const std::string &, Options &options) -> std::string {
       // Flag takes only members of Options itself; this one lies inside options.pages and needs a
       // function of its own.
       options.pages.pdfLossless = true;
       return "";
     }},
    {nullptr,
     "pdfa",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "archival PDF (PDF/A-2b: colour profile, XMP metadata)",
     [](const char *, const std::string &value, Options &options) {
       // Three rows share ParseArchiveOption, and the literal tells it which option is meant. Keep
       // it equal to the row's name when copying or renaming a row.
       return ParseArchiveOption("pdfa", value, options.pages);
     }},
    {nullptr,
     "ocr",
     {nullptr, nullptr},
     0,
     Argument::Required,
     "LANG",
     "recognise the text (eng, eng+deu): a PDF's text layer, "
     "or the text of .txt and .hocr files",
     [](const char *, const std::string &value, Options &options) {
       return ParseArchiveOption("ocr", value, options.pages);
     }},
    {nullptr,
     "auto-rotate",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "turn pages upright (Tesseract's orientation detection)",
     [](const char *, const std::string &value, Options &options) {
       return ParseArchiveOption("auto-rotate", value, options.pages);
     }},
    {nullptr,
     "force",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "write the format into a name whose extension says another "
     "(refused without it: --batch out%d.tif --format png)",
     Flag<&Options::force>},
    {nullptr,
     "skip-blank",
     {nullptr, nullptr},
     0,
     Argument::Inline,
     "PERCENT",
     "drop pages with less ink than PERCENT of their pixels "
     "(default 0.5); they get no file and no number",
     [](const char *, const std::string &value, Options &options) {
       // The argument kind is Inline, so PERCENT must follow an '=': in "--skip-blank 2" the 2 is
       // not taken as the value.
       return ParseBlankThreshold(value, options.pages);
     }},
    {nullptr,
     "progress",
     {nullptr, nullptr},
     'p',
     Argument::None,
     "",
     "show the page being scanned and its bytes on stderr "
     "(default when stderr is a terminal)",
     [](const char *, const std::string &, Options &options) -> std::string {
       // A number and not a flag, as there are three cases to tell apart: asked for (1), refused
       // (0), and neither given, when the default depends on whether stderr is a terminal.
       options.pages.progress = 1;
       return "";
     }},
    {nullptr,
     "no-progress",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "show no such line",
     [](const char *, const std::string &, Options &options) -> std::string {
       // Shares the field with --progress, so the later of the two wins.
       options.pages.progress = 0;
       return "";
     }},

    {"\nExisting files (the scan stops before it starts when its first file exists):\n",
     "overwrite",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "replace the files of an earlier run; --batch also removes "
     "the earlier batch's numbered files after its last page; "
     "--one-file keeps the old file until a page is written",
     Flag<&Options::overwrite>},
    {nullptr,
     "append",
     {nullptr, nullptr},
     0,
     Argument::None,
     "",
     "add the pages to an existing --one-file file",
     Flag<&Options::append>},

    {"\nOutput:\n",
     "quiet",
     {nullptr, nullptr},
     'q',
     Argument::None,
     "",
     "print no progress lines and no summary",
     Flag<&Options::quiet>},
    {nullptr,
     "verbose",
     {nullptr, nullptr},
     'v',
     Argument::None,
     "",
     "print them (the default)",
     Flag<&Options::quiet, false>},
    {nullptr,
     "json",
     {nullptr, nullptr},
     'j',
     Argument::None,
     "",
     "print JSON instead: one object per line for each page, "
     "the summary, errors, --list and --show",
     Flag<&Options::json>},
    {nullptr,
     "help",
     {nullptr, nullptr},
     'h',
     Argument::None,
     "",
     "print this help and exit",
     Flag<&Options::help>},
    {nullptr,
     "version",
     {nullptr, nullptr},
     'V',
     Argument::None,
     "",
     "print the version and exit",
     Flag<&Options::version>},
};

// The header declares the array without its size, so other files can neither use sizeof on it nor
// loop over it by range; they need this count.
const size_t kOptionRowCount = sizeof(kOptionRows) / sizeof(kOptionRows[0]);

std::string HelpText() {
  // Each row becomes a left column with the names and a right column with the wrapped help,
  // appended in table order.
  std::string text = kHelpStart;
  for (const OptionRow &row : kOptionRows) {
    if (row.heading != nullptr) {
      text += row.heading;
    }
    // Without a letter six spaces take the place of "  -d, ", so that the long names line up.
    std::string left = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
    left += std::string("--") + row.name + ValueText(row);
    std::string help = row.help;
    std::string also;
    // Aliases are listed after the help, as in "also --output OUT, --output-file OUT". Only a
    // required value is repeated behind them; the rows with an optional value have no aliases.
    for (const char *alias : row.aliases) {
      if (alias != nullptr) {
        also += (also.empty() ? "also --" : ", --") + std::string(alias) +
                (row.argument == Argument::Required ? std::string(" ") + row.valueName : "");
      }
    }
    if (!also.empty()) {
      // The '\n' makes the aliases a paragraph of their own for Wrapped, so they begin on a new
      // line.
      help += "\n" + also;
    }
    const std::string indent(kHelpColumn, ' ');
    // "  -d, --scanner NAME" has 20 characters and gets 4 spaces; "      --skip-blank[=PERCENT]"
    // has 28, so its help begins on the next line. The comparison is strict to keep at least one
    // space between the columns.
    text += left.size() < kHelpColumn ? left + std::string(kHelpColumn - left.size(), ' ')
                                      : left + "\n" + indent;
    bool first = true;
    // The first line follows padding that is already in place; only the later ones need the
    // indent.
    for (const std::string &line : Wrapped(help, kHelpWidth - kHelpColumn)) {
      text += (first ? "" : indent) + line + "\n";
      first = false;
    }
  }
  // The added '\n' leaves an empty line between the last option and the closing text.
  return text + "\n" + kHelpEnd;
}

} // namespace isisscan
