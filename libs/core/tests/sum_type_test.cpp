// The shared part of the sum types: made from any one case, asked which case it holds, compared.

#include "zuvo/core/sum_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>

#include "zuvo/core/result.hpp"

namespace zuvo::core {
namespace {

// Each case type has a defaulted `==`, which is what lets `Shape` offer equality. The `Variant`
// alias lists the cases `SumType` builds on.
struct ShapeCases {
  struct Circle {
    int radius = 0;
    friend bool operator==(const Circle&, const Circle&) = default;
  };
  struct Square {
    int side = 0;
    friend bool operator==(const Square&, const Square&) = default;
  };
  using Variant = std::variant<Circle, Square>;
};
// Inheriting the constructors lets a `Shape` be built from any single case. The cases are then
// reached as nested names such as `Shape::Circle`.
struct Shape : SumType<ShapeCases> {
  using SumType::SumType;
};

// Cases that cannot be compared still make a sum type, one without equality.
struct NoteCases {
  // Has no `==`, so `Note` checks that a sum type still builds when its cases cannot be compared.
  struct Text {
    std::string text;
  };
  using Variant = std::variant<Text>;
};
struct Note : SumType<NoteCases> {
  using SumType::SumType;
};

// The four assertions pin the construction rules: implicit construction from a case value or a
// const reference, refusal of other types, and no default construction.
static_assert(std::is_convertible_v<Shape::Circle, Shape>, "made implicitly from a case");
static_assert(std::is_convertible_v<const Shape::Square&, Shape>, "copied from a case");
static_assert(!std::is_constructible_v<Shape, int>, "made from nothing but a case");
static_assert(!std::is_default_constructible_v<Shape>, "no case is chosen for the caller");

// `get_if` returns null for a case that is not held. On a non-const object the pointer writes into
// the stored variant, as the read through `value` after setting side to 4 shows.
TEST(SumType, SaysWhichCaseItHolds) {
  Shape shape = Shape::Square{3};
  EXPECT_TRUE(shape.is<Shape::Square>());
  EXPECT_FALSE(shape.is<Shape::Circle>());
  EXPECT_EQ(shape.get_if<Shape::Circle>(), nullptr);
  ASSERT_NE(shape.get_if<Shape::Square>(), nullptr);
  shape.get_if<Shape::Square>()->side = 4;
  EXPECT_EQ(std::get<Shape::Square>(shape.value).side, 4);

  shape = Shape::Circle{1};
  const Shape& held = shape;
  ASSERT_NE(held.get_if<Shape::Circle>(), nullptr);
  EXPECT_EQ(held.get_if<Shape::Circle>()->radius, 1);

  const Note note = Note::Text{"x"};
  EXPECT_EQ(note.get_if<Note::Text>()->text, "x");
}

// Two shapes are equal only when they hold the same case with equal fields. A circle and a square
// of the same size differ.
TEST(SumType, EqualWhenTheSameCaseHoldsEqualValues) {
  const struct {
    const char* name;
    Shape a;
    Shape b;
    bool equal;
  } cases[] = {
      {"same case, same value", Shape::Circle{1}, Shape::Circle{1}, true},
      {"same case, other value", Shape::Circle{1}, Shape::Circle{2}, false},
      {"other case, alike value", Shape::Circle{1}, Shape::Square{1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
  // A case compares with the sum type as it is.
  const Shape circle = Shape::Circle{1};
  EXPECT_TRUE(circle == Shape::Circle{1});
  EXPECT_FALSE(circle == Shape::Square{1});
}

// `err` carries a bare case, which becomes the `Shape` error when the `Result` is built.
TEST(SumType, AnErrorIsMadeFromItsCaseOnTheWayOut) {
  const Result<int, Shape> failed = err(Shape::Square{2});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error() == Shape::Square{2});
}

}  // namespace
}  // namespace zuvo::core
