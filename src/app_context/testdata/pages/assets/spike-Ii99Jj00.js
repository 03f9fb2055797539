console.log("spike");
