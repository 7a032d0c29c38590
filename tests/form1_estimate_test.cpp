// The estimated job time as the operator sees it: shown after every conversion without holding
// up the window, worked out again when the streaming mode changes, the same as the converter's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "app/unit1.h"
#include "model/job_estimate.h"
#include "test_support.h"

namespace lumacut {
namespace {

constexpr const char* kPlot = "IN;PU400,400;PD2400,400,2400,2400,400,2400,400,400;";

TEST(Form1Estimate, ShownAfterTheJobIsMadeAndAgainForAnotherStreamingMode) {
  test::TempDir dir;
  const QString plot = QString::fromStdString(dir.Write("square.plt", kPlot));
  TForm1 form;
  form.prompts().run_file_dialog = [&](QFileDialog&) { return plot; };
  auto* label = form.Control<QLabel>("EstimateLabel");
  EXPECT_TRUE(label->text().isEmpty());
  form.Button18Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().startsWith("Estimated "); }, 5000))
      << label->text().toStdString();
  // The laser is off (nothing is connected): the figure is the one for the laser as it is.
  const std::optional<JobEstimate> by_line = EstimateJob(form.Memo2Lines(), {});
  ASSERT_TRUE(by_line);
  EXPECT_EQ(label->text().toStdString(), EstimateCaption(*by_line));
  // 4 x 50 mm at "Program Speed" 500 mm/min is 24 s, the travel to the start comes on top.
  EXPECT_GE(by_line->seconds, 24.0);
  EXPECT_LE(by_line->seconds, 30.0);

  form.Control<QComboBox>("StreamingBox")->setCurrentIndex(1);
  EXPECT_EQ(label->text(), "Estimating...");
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().startsWith("Estimated "); }, 5000));
  form.Control<QComboBox>("StreamingBox")->setCurrentIndex(0);
  // A job taken off the page has no estimate.
  form.Memo2Lines().Clear();
  form.UpdateEstimate();
  EXPECT_TRUE(label->text().isEmpty());
}

TEST(ConvertEstimate, PrintsTheSameFigure) {
  test::TempDir dir;
  const QString plot = QString::fromStdString(dir.Write("square.plt", kPlot));
  const test::ToolRun printed = test::RunConvert({plot});
  ASSERT_EQ(printed.exit_code, 0);
  LineList lines;
  for (const QString& line : QString::fromStdString(printed.out).split('\n', Qt::SkipEmptyParts))
    lines.Append(line.toStdString());
  const std::optional<JobEstimate> estimate = EstimateJob(lines, {});
  ASSERT_TRUE(estimate);
  const test::ToolRun estimated = test::RunConvert({plot, "--estimate"});
  EXPECT_EQ(estimated.exit_code, 0);
  EXPECT_EQ(estimated.out, EstimateCaption(*estimate) + "\n");
}

}  // namespace
}  // namespace lumacut
