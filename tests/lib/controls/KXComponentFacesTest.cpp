// The faces of a component, found once per class: every object of a class gets exactly what a
// cross cast of its own gives, also through interfaces inherited virtually.
#include "KXControlTestSupport.h"
#include "controls/KXButton.h"
#include "controls/KXFile.h"
#include "controls/KXLabel.h"
#include "controls/KXRegion.h"
#include "controls/KXCompEdit.h"

namespace {

void ExpectFacesOf(TKXComponent* AComponent) {
  SCOPED_TRACE(AComponent->ClassName());
  const TKXComponentFaces Faces(AComponent);
  EXPECT_EQ(Faces.Component, AComponent);
  EXPECT_EQ(Faces.Base, dynamic_cast<IKXBaseComponent*>(AComponent));
  EXPECT_EQ(Faces.Html40, dynamic_cast<IKXHTML40Component*>(AComponent));
  EXPECT_EQ(Faces.Html40Control, dynamic_cast<IKXHTML40Control*>(AComponent));
  EXPECT_EQ(Faces.Control, dynamic_cast<IKXBaseControl*>(AComponent));
  EXPECT_EQ(Faces.TabOrder, dynamic_cast<IKXTabOrder*>(AComponent));
  EXPECT_EQ(Faces.Input, dynamic_cast<IKXInputControl*>(AComponent));
  EXPECT_EQ(Faces.AsyncInput, dynamic_cast<IKXAsyncInputControl*>(AComponent));
  EXPECT_EQ(Faces.Container, dynamic_cast<IKXBaseContainer*>(AComponent));
  EXPECT_EQ(Faces.Html40Container, dynamic_cast<IKXHTML40Container*>(AComponent));
  EXPECT_EQ(Faces.FileControl, dynamic_cast<IKXFileControl*>(AComponent));
  EXPECT_EQ(Faces.CustomControl, dynamic_cast<TKXCustomControl*>(AComponent));
  EXPECT_EQ(Faces.Form, dynamic_cast<IKXForm*>(AComponent));
}

}  // namespace

TEST_F(ControlTest, FacesOfEveryObjectOfAClassAreItsOwn) {
  for (int Round = 0; Round < 2; ++Round) {   // the second object of each class is served from what the first taught
    const std::string N = std::to_string(Round);
    for (TKXComponent* C : std::initializer_list<TKXComponent*>{
             Make<TKXButton>("KXButton" + N), Make<TKXEdit>("KXEdit" + N), Make<TKXLabel>("KXLabel" + N),
             Make<TKXFile>("KXFile" + N), Make<TKXRegion>("KXRegion" + N), &BlankForm()})
      ExpectFacesOf(C);
  }
  EXPECT_EQ(TKXComponentFaces(nullptr).Base, nullptr);
}
