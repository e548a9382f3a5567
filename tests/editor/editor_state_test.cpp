#include <gtest/gtest.h>
#include "editor_state.h"
TEST(EditorState, ClearAllLeavesOneEmptySpline) {
    editorState = EditorState{};
    clearAll();
    ASSERT_EQ(editorState.splines.size(), 1u);
    EXPECT_TRUE(editorState.splines[0].empty());
    EXPECT_EQ(editorState.currentSpline, 0);
}
