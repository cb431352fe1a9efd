#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "deck/store/write_counts.h"

namespace qp::deck {
namespace {

StorySource source_with_runs(uint32_t runs) {
  model::ParagraphWriteFigure figure;
  figure.runs = runs;
  return story_source_of(std::make_shared<const std::vector<model::ParagraphWriteFigure>>(1, figure));
}

// Sources are found by their exact id however many are kept (the table grows and the entries
// span several blocks), stay where they were put while more are added, and an id kept again
// replaces its source without adding one. Ids longer than a block of characters and the empty
// id are kept as well.
TEST(StorySources, FindsEachIdAsKeptWhileMoreAreAdded) {
  StorySources sources;
  EXPECT_EQ(sources.find("absent"), nullptr);
  const std::string long_id(100000, 'x');
  sources.insert_or_assign("", source_with_runs(7));
  sources.insert_or_assign(long_id, source_with_runs(8));
  StorySource* first = nullptr;
  const int count = 5000;
  for (int i = 0; i < count; ++i) {
    sources.insert_or_assign("slide:0:" + std::to_string(i) + ":shape:" + std::to_string(i) + ":text", source_with_runs(i));
    if (i == 0) first = sources.find("slide:0:0:shape:0:text");
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(sources.find("slide:0:0:shape:0:text"), first);
  EXPECT_EQ(sources.size(), static_cast<size_t>(count) + 2);
  for (int i = 0; i < count; ++i) {
    const StorySource* found = sources.find("slide:0:" + std::to_string(i) + ":shape:" + std::to_string(i) + ":text");
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->summary().runs, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(sources.find("slide:0:1:shape:1:tex"), nullptr);
  EXPECT_EQ(sources.find(long_id.substr(1)), nullptr);
  ASSERT_NE(sources.find(long_id), nullptr);
  EXPECT_EQ(sources.find(long_id)->summary().runs, 8u);
  ASSERT_NE(sources.find(""), nullptr);
  EXPECT_EQ(sources.find("")->summary().runs, 7u);

  sources.insert_or_assign("slide:0:0:shape:0:text", source_with_runs(99));
  EXPECT_EQ(sources.size(), static_cast<size_t>(count) + 2);
  EXPECT_EQ(sources.find("slide:0:0:shape:0:text"), first);
  EXPECT_EQ(first->summary().runs, 99u);

  StorySources moved = std::move(sources);
  ASSERT_NE(moved.find("slide:0:4999:shape:4999:text"), nullptr);
  EXPECT_EQ(moved.find("slide:0:4999:shape:4999:text")->summary().runs, 4999u);
}

// Room made before, between and past the sources kept (less than is then added, and none) moves
// nothing: every id is found with its source, and an id kept again still replaces its source.
TEST(StorySources, RoomMadeAheadKeepsEveryIdFound) {
  StorySources sources;
  sources.reserve(0);
  sources.reserve(1000);
  auto id = [](int i) { return "slide:1:shape:" + std::to_string(i) + ":text"; };
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    if (i == 100) sources.reserve(500);
    if (i == 700) sources.reserve(0);
    sources.insert_or_assign(id(i), source_with_runs(i));
  }
  const StorySource* first = sources.find(id(0));
  sources.reserve(5000);
  EXPECT_EQ(sources.find(id(0)), first);
  sources.insert_or_assign(id(7), source_with_runs(70));
  EXPECT_EQ(sources.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const StorySource* found = sources.find(id(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->summary().runs, static_cast<uint32_t>(i == 7 ? 70 : i)) << i;
  }
  EXPECT_EQ(sources.find(id(count)), nullptr);
}

// Equal lists of one paragraph share the first one kept; other lists, and lists after the
// sharing is forgotten, are kept as they come.
TEST(StorySources, SharesEqualFiguresOfOneParagraph) {
  using Figures = std::vector<model::ParagraphWriteFigure>;
  model::ParagraphWriteFigure figure;
  figure.events = 5;
  figure.textBytes = 3;
  figure.bytes = 40;
  model::ParagraphWriteFigure other = figure;
  other.runBytes = 1;
  StorySources sources;
  auto first = std::make_shared<const Figures>(Figures{figure});
  EXPECT_EQ(sources.shared_figures(first), first);
  EXPECT_EQ(sources.shared_figures(std::make_shared<const Figures>(Figures{figure})), first);
  auto differs = std::make_shared<const Figures>(Figures{other});
  EXPECT_EQ(sources.shared_figures(differs), differs);
  auto two = std::make_shared<const Figures>(Figures{figure, figure});
  EXPECT_EQ(sources.shared_figures(two), two);
  EXPECT_EQ(sources.shared_figures(nullptr), nullptr);
  sources.forget_shared_figures();
  auto again = std::make_shared<const Figures>(Figures{figure});
  EXPECT_EQ(sources.shared_figures(again), again);
}

// A source's summary holds the largest run figures of its paragraphs and their sums as opened,
// made from its figures when first asked and the same when asked again; a source without
// figures (a story not read from XML) sums to nothing.
TEST(StorySources, SummarisesFiguresWhenAsked) {
  using Figures = std::vector<model::ParagraphWriteFigure>;
  const model::ParagraphWriteFigure a{
      .events = 10, .textBytes = 4, .runEvents = 6, .runTextBytes = 2, .runs = 3, .bytes = 90, .runBytes = 30};
  const model::ParagraphWriteFigure b{
      .events = 7, .textBytes = 9, .runEvents = 8, .runTextBytes = 1, .runs = 1, .bytes = 50, .runBytes = 45};
  const StorySource source = story_source_of(std::make_shared<const Figures>(Figures{a, b}));
  // The opened total, summed before any summary is made, is the summary's.
  EXPECT_EQ(source.opened_total().counts(), (WriteCounts{2, 4, 17, 13, 0, 0, 0, 140}));
  const StorySource::Summary& summary = source.summary();
  EXPECT_EQ(source.opened_total().counts(), summary.opened_total.counts());
  EXPECT_EQ(summary.run_events, 8u);
  EXPECT_EQ(summary.run_text_bytes, 2u);
  EXPECT_EQ(summary.run_bytes, 45u);
  EXPECT_EQ(summary.runs, 3u);
  EXPECT_EQ(summary.opened_total.counts(), (WriteCounts{2, 4, 17, 13, 0, 0, 0, 140}));
  EXPECT_EQ(&source.summary(), &summary);

  // A longer story's total comes from its summary: the same sums.
  const StorySource longer = story_source_of(std::make_shared<const Figures>(Figures{a, b, a, b, a, b}));
  EXPECT_EQ(longer.opened_total().counts(), (WriteCounts{6, 12, 51, 39, 0, 0, 0, 420}));
  EXPECT_EQ(longer.summary().opened_total.counts(), (WriteCounts{6, 12, 51, 39, 0, 0, 0, 420}));

  const StorySource bare = story_source_of(nullptr);
  EXPECT_EQ(bare.opened_total().counts(), WriteCounts{});
  EXPECT_EQ(bare.summary().runs, 0u);
  EXPECT_EQ(bare.summary().opened_total.counts(), WriteCounts{});
}

// The places of counted-in paragraphs answer as a look through every place would: each paragraph
// held once at its place, one held at several places as such, one held nowhere as none. Random
// puts and erases over a few hundred paragraphs (the table grows, probe runs wrap round its end
// and slots move back into the holes erases leave) are checked against a plain map after each
// step, and a rebuild from the places holds exactly them.
TEST(CountedInPlaces, AnswerAsALookThroughThePlaces) {
  using Places = DeckWriteCounts::PlacesByParagraph;
  std::vector<ParagraphSnapshot> paragraphs(300);
  std::mt19937 random(11);
  Places places;
  std::vector<const ParagraphSnapshot*> at;  // what each place holds, null where free
  auto expect_agrees = [&](const char* step) {
    std::map<const ParagraphSnapshot*, std::vector<size_t>> model;
    for (size_t i = 0; i < at.size(); ++i) {
      if (at[i]) model[at[i]].push_back(i);
    }
    for (const ParagraphSnapshot& p : paragraphs) {
      const auto held = model.find(&p);
      const size_t found = places.find(&p);
      if (held == model.end()) {
        // A paragraph let go of at every place may still be told as held at several.
        if (found != Places::kSeveral) {
          ASSERT_EQ(found, Places::kNone) << step;
        }
      } else if (held->second.size() == 1 && found != Places::kSeveral) {
        ASSERT_EQ(found, held->second.front()) << step;
      } else {
        ASSERT_EQ(found, Places::kSeveral) << step;
      }
    }
  };
  for (int round = 0; round < 4000; ++round) {
    const ParagraphSnapshot* p = &paragraphs[random() % (round < 2000 ? 120 : paragraphs.size())];
    const size_t free_place = std::find(at.begin(), at.end(), nullptr) - at.begin();
    if (random() % 3 != 0) {
      if (free_place == at.size()) at.push_back(nullptr);
      at[free_place] = p;
      places.put(p, free_place);
    } else {
      const size_t place = random() % (at.size() + 1);
      if (place < at.size() && at[place]) {
        places.erase(at[place], place);
        at[place] = nullptr;
      }
    }
    expect_agrees("put or erase");
    if (round % 500 == 499) {
      places.assign(at);
      expect_agrees("assign");
      std::map<const ParagraphSnapshot*, size_t> times;
      for (const ParagraphSnapshot* held : at) {
        if (held) ++times[held];
      }
      for (const ParagraphSnapshot& q : paragraphs) {
        // Rebuilt, a paragraph held nowhere is none.
        if (!times.count(&q)) {
          ASSERT_EQ(places.find(&q), Places::kNone);
        }
      }
    }
  }
}


// The stories a change stages are found by their exact ids, in the order staged, past the few
// searched in turn and across each growth of their index; staging an id again gives its entry
// and adds none. Emptied, the stages hold no id of before, and a second change staged in the
// room of the first (fewer stories, then more) finds its own alone; a copy finds its ids too.
TEST(StagedStories, FindEachIdStagedAcrossGrowthAndEmptying) {
  DeckWriteCounts::StagedStories staged;
  auto id = [](int round, int i) {
    return "story:slide:" + std::to_string(round) + ":shape:" + std::to_string(i) + ":text";
  };
  auto stage = [&](int round, int n) {
    for (int i = 0; i < n; ++i) {
      staged[id(round, i)].now.runs = static_cast<uint64_t>(1000 * round + i);
      ASSERT_EQ(staged.end() - staged.begin(), i + 1);
      // Every id staged so far is found at its own entry after each addition.
      for (int j = 0; j <= i; j += 1 + i / 16) {
        ASSERT_EQ(staged.count(id(round, j)), 1u) << round << " " << i << " " << j;
        ASSERT_EQ(staged[id(round, j)].now.runs, static_cast<uint64_t>(1000 * round + j));
      }
    }
    ASSERT_EQ(staged.end() - staged.begin(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ((staged.begin() + i)->id, id(round, i));
      ASSERT_EQ(staged[id(round, i)].now.runs, static_cast<uint64_t>(1000 * round + i));
    }
    // Ids that differ only at their start or their end are not found.
    EXPECT_EQ(staged.count(id(round, n)), 0u);
    EXPECT_EQ(staged.count("x" + id(round, 0).substr(1)), 0u);
    EXPECT_EQ(staged.end() - staged.begin(), n);
  };
  const int sizes[] = {300, 5, 9, 40, 1000};
  for (int round = 0; round < 5; ++round) {
    stage(round, sizes[round]);
    if (round > 0) {
      EXPECT_EQ(staged.count(id(round - 1, 0)), 0u);
      EXPECT_EQ(staged.count(id(round - 1, sizes[round - 1] - 1)), 0u);
    }
    const DeckWriteCounts::StagedStories copy = staged;
    EXPECT_EQ(copy.count(id(round, sizes[round] - 1)), 1u);
    EXPECT_EQ(copy.count(id(round, sizes[round])), 0u);
    staged.clear();
    EXPECT_TRUE(staged.empty());
    EXPECT_EQ(staged.count(id(round, 0)), 0u);
    EXPECT_EQ(staged.count(id(round, sizes[round] - 1)), 0u);
  }
}

}  // namespace
}  // namespace qp::deck
