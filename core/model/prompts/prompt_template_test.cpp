/*
 * Exercises the template language end to end: text goes through parse or parse_prompt, and the
 * resulting template is rendered with a set of values or refused with a TemplateError. Most tests
 * are tables of input and expected outcome, run by one loop that prints the input on a mismatch.
 * Template::parse alone serves where a text would fail the stricter prompt rules, and parse_prompt
 * where those rules are the subject. The tests share no state, so their order does not matter.
 */
#include "core/model/prompts/prompt_template.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

using TemplateErrorKind = TemplateError::Kind;
using V = TemplateVariable;

// For texts that parse refuses: the error is read without first asking whether there is one.
TemplateError parse_error(std::string_view text) { return Template::parse(text).error(); }

// Since with returns a changed copy, each result is assigned back; without that the entries would
// be lost. Variables not listed stay empty, which is how the tests below trigger line dropping.
TemplateValues values_with(std::initializer_list<std::pair<V, std::string_view>> entries) {
  TemplateValues values;
  for (const auto& [variable, text] : entries) values = values.with(variable, text);
  return values;
}

// Goes through parse rather than parse_prompt so that texts without {image_path} can be rendered
// too. The text has to parse, because value() is taken straight away.
std::string render(std::string_view text, const TemplateValues& values) {
  return Template::parse(text).value().render(values);
}

TEST(TemplateParse, SegmentsAndEscapes) {
  // Doubled braces win over a variable name: the result is one literal, not an ImagePath segment.
  auto escaped = Template::parse("{{image_path}}").value();
  EXPECT_EQ(escaped.segments(), (std::vector<Segment>{std::string("{image_path}")}));

  EXPECT_EQ(Template::parse("a}}b").value().segments(), (std::vector<Segment>{std::string("a}b")}));
  EXPECT_TRUE(Template::parse("").value().segments().empty());

  // Both CR LF and the lone CR become one line feed, and the escaped brace joins the literal
  // around it. The two adjacent variables get no empty literal between them, so four segments come
  // out.
  auto mixed = Template::parse("x\r\ny {{ {alias}{agent}\rz").value();
  EXPECT_EQ(mixed.segments(),
            (std::vector<Segment>{std::string("x\ny { "), V::Alias, V::Agent, std::string("\nz")}));
}

TEST(TemplateParse, Refusals) {
  struct Case {
    std::string text;
    TemplateErrorKind kind;
    std::size_t at;
  };
  // A name must close before the next opening brace or line break. In "{ab{cd}" the second brace
  // ends the search, and the offset reported is 0, where the unclosed variable began, not 3. Names
  // are neither trimmed nor case-folded, so "{ image_path }" is unknown. In the "{nope}" case the
  // brace is byte 4 of the input, though it would be byte 2 once the line endings are normalised.
  const Case cases[] = {
      {"{image_path", TemplateErrorKind::UnterminatedVariable, 0},
      {"abc{", TemplateErrorKind::UnterminatedVariable, 3},
      {"{ab{cd}", TemplateErrorKind::UnterminatedVariable, 0},
      {"{ab\n}", TemplateErrorKind::UnterminatedVariable, 0},
      {"x{ab\r}", TemplateErrorKind::UnterminatedVariable, 1},
      {"{}", TemplateErrorKind::EmptyVariableName, 0},
      {"a}b", TemplateErrorKind::UnbalancedBrace, 1},
      {"ab}", TemplateErrorKind::UnbalancedBrace, 2},
      {"{Image_Path}", TemplateErrorKind::UnknownVariable, 0},
      {"{ image_path }", TemplateErrorKind::UnknownVariable, 0},
      {"\r\n\r\n{nope}", TemplateErrorKind::UnknownVariable,
       4},                                                 // offsets count the original bytes
      {"a}b\x0b", TemplateErrorKind::UnbalancedBrace, 1},  // the brace before the control character
  };
  for (const auto& c : cases) {
    auto error = parse_error(c.text);
    EXPECT_EQ(error.kind, c.kind) << c.text;
    EXPECT_EQ(error.at, c.at) << c.text;
  }
  // The name keeps its spaces, so the message can quote exactly what was written.
  EXPECT_EQ(parse_error("{ image_path }").name, " image_path ");
}

TEST(TemplateError, Texts) {
  // The full sentences are compared, so a change of wording, or of the order in which the
  // variables are listed, has to be made here as well.
  EXPECT_EQ(parse_error("say {Image_Path}").text(),
            "correct the variable {Image_Path} at byte 4: no such variable exists. Available "
            "variables are {image_path}, {alias}, {agent}, {cwd}, {branch}, {timestamp}, "
            "{repositoryRoot}, {user_note}.");
  EXPECT_EQ(parse_error("{x").text(),
            "close the variable that opens at byte 0 with a closing brace, or write {{ for a "
            "literal opening brace");
  EXPECT_EQ(parse_error("{}").text(),
            "name the variable at byte 0, or write {{ and }} for literal braces");
  EXPECT_EQ(parse_error("a}b").text(),
            "remove the closing brace at byte 1, which closes nothing, or write }} for a literal "
            "closing brace");
  // Byte 19 is the brace of {alias}: 6 bytes of "Look: ", 12 of {image_path} and one space come
  // before it.
  EXPECT_EQ(parse_prompt("Look: {image_path} {alias}").error().text(),
            "move {alias} at byte 19 off the {image_path} line: a Drop that leaves {alias} empty "
            "removes that whole line, screenshots included");
  EXPECT_EQ(parse_prompt("{image_path}\n{image_path}").error().text(),
            "keep only one {image_path}; the second one at byte 13 would paste every screenshot "
            "path twice");
  EXPECT_EQ(parse_prompt("ab\x0b{image_path}").error().text(),
            "remove the control character at byte 2; the terminal could run it as a keystroke");

  // These two kinds come from render_checked, and are built by hand here to test the wording
  // alone. The note gets a sentence of its own; {cwd} is named in braces and gets different
  // advice.
  TemplateError unsafe;
  unsafe.kind = TemplateErrorKind::UnsafeValue;
  unsafe.variable = V::UserNote;
  EXPECT_EQ(unsafe.text(),
            "remove the control character from the note; the terminal could run it as a keystroke");
  unsafe.variable = V::Cwd;
  EXPECT_EQ(unsafe.text(),
            "remove {cwd} from the template for this target: its value contains a control "
            "character the terminal could run as a keystroke");
  TemplateError dropped;
  dropped.kind = TemplateErrorKind::ImagePathDropped;
  EXPECT_EQ(dropped.text(),
            "move {image_path} to a line of its own: this Drop's prompt left out the screenshot "
            "paths");
}

TEST(ParsePrompt, ChecksInOrder) {
  struct Case {
    std::string text;
    TemplateErrorKind kind;
    std::size_t at;
    std::size_t found;
  };
  // With no {image_path} at all, the offset is the length of the text, 14 for "{{image_path}}".
  // With several, it is the brace of the second one: in the fourth case 5 + 12 + 2 + 2 bytes
  // precede it, giving 21, while found counts all three.
  const Case cases[] = {
      {"{{image_path}}", TemplateErrorKind::ImagePathCount, 14, 0},
      {"no paths here", TemplateErrorKind::ImagePathCount, 13, 0},
      {"{image_path}\n{image_path}", TemplateErrorKind::ImagePathCount, 13, 2},
      {"{{x}}{image_path}{{\r\n{image_path}{image_path}", TemplateErrorKind::ImagePathCount, 21, 3},
      {"Look: {image_path} {alias}", TemplateErrorKind::ImagePathLine, 19, 0},
      {"{cwd}{image_path}{branch}", TemplateErrorKind::ImagePathLine, 0, 0},
      {"abcde\x0b{image_path}", TemplateErrorKind::ControlCharacter, 5, 0},
      {"{image_path}\x7f", TemplateErrorKind::ControlCharacter, 12, 0},
      {"\xc3\xa9\xc2\x9b{image_path}", TemplateErrorKind::ControlCharacter, 2,
       0},                                                  // U+009B after U+00E9
      {"}\x0b", TemplateErrorKind::UnbalancedBrace, 0, 0},  // parse refusals first
      {"\x0b{alias}{image_path}{image_path}", TemplateErrorKind::ControlCharacter, 0, 0},
  };
  for (const auto& c : cases) {
    auto prompt = parse_prompt(c.text);
    // Stops the test at a text that was wrongly accepted, before error() is read from a result
    // that has none.
    ASSERT_FALSE(prompt) << c.text;
    EXPECT_EQ(prompt.error().kind, c.kind) << c.text;
    EXPECT_EQ(prompt.error().at, c.at) << c.text;
    EXPECT_EQ(prompt.error().found, c.found) << c.text;
  }
  // Both {cwd} and {alias} break the line rule; the one written first is reported.
  auto line = parse_prompt("{image_path} {cwd} {alias}").error();
  EXPECT_EQ(line.variable, V::Cwd);

  // Accepted texts: {agent} and {timestamp} may share the path's line, other variables may stand
  // on lines of their own, and neither a tab nor a non-ASCII letter counts as a control character.
  for (std::string text :
       {"{image_path} {agent} {timestamp}", "{alias}\n{image_path}",
        "Note:\t{user_note}\r\n{image_path}\r\n{alias}", "{image_path}", "\xc3\xa9 {image_path}"}) {
    EXPECT_TRUE(parse_prompt(text)) << text;
  }
}

TEST(TemplateRender, EmptyVariablesDropTheirLine) {
  struct Case {
    std::string text;
    TemplateValues values;
    std::string rendered;
  };
  // One empty variable takes its whole line away, even when another on that line has a value:
  // "{cwd} and {branch}" vanishes although {cwd} is "/w". Blank lines written in the template
  // stay. In "{{{alias}}}" the outer pairs are read as literal braces and the middle as the
  // variable, giving "{h}".
  const Case cases[] = {
      {"Note: {user_note}\n{image_path}", values_with({{V::ImagePath, "/p.png"}}), "/p.png"},
      {"Note: {user_note}\n{image_path}",
       values_with({{V::ImagePath, "/p.png"}, {V::UserNote, "hi"}}), "Note: hi\n/p.png"},
      {"A\n{alias}\nB", values_with({}), "A\nB"},
      {"A\n\nB\n", values_with({}), "A\n\nB\n"},
      {"{alias}", values_with({}), ""},
      {"{alias}\n", values_with({}), ""},
      {"", values_with({{V::Alias, "x"}}), ""},
      {"{cwd} and {branch}\nend", values_with({{V::Cwd, "/w"}}), "end"},
      // A line feed inside a value does not start a line for the dropping rule.
      {"{user_note} {alias}\nZ", values_with({{V::UserNote, "a\nb"}}), "Z"},
      {"{user_note}!\nZ", values_with({{V::UserNote, "a\nb"}}), "a\nb!\nZ"},
      {"{{{alias}}}", values_with({{V::Alias, "h"}}), "{h}"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.text, c.values), c.rendered) << c.text;
}

TEST(TemplateValues, NormaliseLineEndings) {
  auto values = TemplateValues().with(V::UserNote, "x\r\ny\rz");
  EXPECT_EQ(values.get(V::UserNote), "x\ny\nz");
  EXPECT_EQ(values.get(V::Alias), "");
  // A CR followed by CR LF makes two line feeds, and so does LF followed by CR, since only the
  // pair CR LF counts as one break.
  EXPECT_EQ(normalize_line_endings("a\r\r\nb\n\r"), "a\n\nb\n\n");
  EXPECT_EQ(normalize_line_endings("plain\n"), "plain\n");
}

TEST(TemplateRenderChecked, RefusesUnsafeValuesOfUsedVariablesOnly) {
  // The same values go to both templates. The escape character in the alias matters only to the
  // one that uses {alias}.
  auto uses_alias = Template::parse("{alias}\n{image_path}").value();
  auto without_alias = Template::parse("{image_path}").value();
  auto values = values_with({{V::ImagePath, "/p.png"}, {V::Alias, "a\x1b[2Jb"}});

  auto refused = uses_alias.render_checked(values);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TemplateErrorKind::UnsafeValue);
  EXPECT_EQ(refused.error().variable, V::Alias);
  EXPECT_EQ(without_alias.render_checked(values).value(), "/p.png");

  // The first used variable in template order is named.
  auto both = values_with({{V::ImagePath, "/p\xc2\x85.png"}, {V::UserNote, "\x07"}});
  // Both values hold a control character. {user_note} is named because it stands first in the
  // template, although ImagePath comes first in the enum.
  EXPECT_EQ(
      Template::parse("{user_note}\n{image_path}").value().render_checked(both).error().variable,
      V::UserNote);
  // Tabs and line feeds in values are fine.
  EXPECT_TRUE(without_alias.render_checked(values_with({{V::ImagePath, "/a\tb\n/c"}})));
}

TEST(TemplateRenderChecked, RefusesWhenTheImagePathsAreLost) {
  auto tmpl = Template::parse("Look\n{image_path}").value();
  // An empty {image_path} removes its own line, so only "Look" would be left.
  auto dropped = tmpl.render_checked(values_with({}));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, TemplateErrorKind::ImagePathDropped);

  // Here the path has a value, but the empty {alias} takes the shared line with it. parse_prompt
  // would refuse this text, so it is parsed with Template::parse to reach the check at render
  // time.
  auto shared_line = Template::parse("{alias} {image_path}").value();
  EXPECT_EQ(shared_line.render_checked(values_with({{V::ImagePath, "/p.png"}})).error().kind,
            TemplateErrorKind::ImagePathDropped);
  EXPECT_EQ(
      shared_line.render_checked(values_with({{V::ImagePath, "/p.png"}, {V::Alias, "h"}})).value(),
      "h /p.png");
  // A template without {image_path} is not held to it.
  EXPECT_EQ(Template::parse("hello").value().render_checked(values_with({})).value(), "hello");
}

TEST(DefaultTemplate, BothFormsPassThePromptRules) {
  // A note of spaces counts as blank, just like an empty one.
  EXPECT_EQ(default_template("   "),
            "Analyze this screenshot and help me address the issue:\n{image_path}");
  EXPECT_EQ(default_template(""),
            "Analyze this screenshot and help me address the issue:\n{image_path}");
  // The note itself is not copied into the template, only {user_note} is, so braces in a note are
  // never parsed as template text.
  EXPECT_EQ(default_template("fix this"), "{user_note}\n\nScreenshot:\n{image_path}");
  // Both built-in forms have to pass the rules for user-written templates and then render. The
  // empty note is harmless because the form chosen for it does not use {user_note}, so no line is
  // dropped.
  for (std::string_view note : {"", "fix this"}) {
    auto tmpl = parse_prompt(default_template(note));
    ASSERT_TRUE(tmpl) << note;
    auto values = values_with({{V::ImagePath, "/p.png"}, {V::UserNote, note}});
    EXPECT_TRUE(tmpl->render_checked(values)) << note;
  }
  EXPECT_EQ(parse_prompt(default_template("fix this"))
                ->render(values_with({{V::ImagePath, "/p.png"}, {V::UserNote, "fix this"}})),
            "fix this\n\nScreenshot:\n/p.png");
}

}  // namespace
}  // namespace tarnwick::core
