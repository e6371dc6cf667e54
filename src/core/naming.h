// Every output's name, in one place: `name.swf` beside its file, `name.OFFSET.swf` for each
// movie of a file when every movie is written, the same names under an output folder with
// the folders below a named folder kept; and which names are an executable's or a movie's.
// The walk, the folder run, the plan and the writer all ask here.
#pragma once

#include <cstdint>
#include <string>

// `name` with its extension (from the last "." not followed by "\", ":" or "/") replaced
// by ".swf", or ".swf" appended when there is none.
std::string SwfNameFor(const std::string& name);

// What comes before a movie's name in the path of its output, for the files of `folder` (a
// path that ends in its separator, or ""): the movies go beside their files, or with an
// `outputFolder`, into that folder with the folders `below` the named folder kept.
std::string OutputFolderFor(const std::string& folder, const std::string& outputFolder,
                            const std::string& below);

// The output of the movie at `offset` when every movie of a file is written: `output`
// ("game.swf") with the offset in decimal before its extension ("game.1024.swf").
std::string OutputAt(const std::string& output, std::int64_t offset);

// True for a name that ends in ".exe" or ".scr", in any letter case.
bool IsExecutableName(const std::string& name);

// True for a name that ends in ".swf", in any letter case.
bool IsMovieName(const std::string& name);
